#pragma once

#include "tools/kepack/KePackTexture.h"

#include <map>
#include <string>

// The race HUD's icon sheet drawn at build time: eight icons a row, four rows,
// each a few plain shapes on a transparent ground (a clock, a target, a
// crossed circle, a head, a podium, a cup, split arrows ahead and behind, a gap
// bar, a lead chevron, a penalty plus, a bonus minus, a U-turn, a drift swirl,
// a lightning bolt, a coin), then the ten co-driver corner arrows (five to the
// left, five to the right, each bending further than the one before), then the
// game types' own pictures: a gate, a cone, a slalom line, a trailer, a screen
// and a play mark. Texture tables name the cells by their rectangles, so the
// front end draws the same sheet for its game-type icons. "menuicons" is the
// menus' sheet in five rows of eight: a flag, a coin, a tip, a question, a
// lock, a cup, a new car and a badge's disc; the bar's cog, head, envelope,
// tray, car and star; the four weathers by day and by night; one to four
// bars, done and open; the four modes. "welcomeicon" is one picture, a white
// steering wheel on a blue disc, for the welcome message and the tutorial's
// first box. "infoicon" and "infoheld" are the slider panels' info button, a
// white i on a blue (green while held) disc in the right three fifths of the
// square. "rays" is the spokes and glow a won trophy turns on, white in the
// alpha with clear corners. Every build makes the same bytes.
namespace KePackHudTextures
{
constexpr unsigned int k_COLUMNS = 8;
constexpr unsigned int k_ROWS = 4;
constexpr unsigned int k_MENU_ROWS = 5;

bool IsHudPattern(const std::string& pattern);
// 0 with outError for a pattern of another kind or a size the cells cannot divide.
uint32_t Draw(const std::string& pattern, uint32_t width, uint32_t height, KePackTexture::Image& outImage,
              std::string& outError);
} // namespace KePackHudTextures
