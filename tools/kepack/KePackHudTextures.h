#pragma once

#include "tools/kepack/KePackTexture.h"

#include <map>
#include <string>

// The race HUD's icon sheet drawn at build time: eight icons a row, four rows,
// each a few plain shapes on a transparent ground (a clock, a target, a
// crossed circle, a head, a podium, a cup, split arrows ahead and behind, a gap
// bar, a lead chevron, a penalty plus, a bonus minus, a U-turn, a drift swirl,
// a lightning bolt) and, in the third row and the start of the fourth, the ten
// co-driver corner arrows: five to the left and five to the right, each
// bending further than the one before. The texture table names the cells;
// k_CELL_NAMES gives their order. Every build makes the same bytes.
namespace KePackHudTextures
{
constexpr unsigned int k_COLUMNS = 8;
constexpr unsigned int k_ROWS = 4;

bool IsHudPattern(const std::string& pattern);
// 0 with outError for a pattern of another kind or a size the cells cannot divide.
uint32_t Draw(const std::string& pattern, uint32_t width, uint32_t height, KePackTexture::Image& outImage,
              std::string& outError);
} // namespace KePackHudTextures
