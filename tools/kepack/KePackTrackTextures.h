#pragma once

#include "tools/kepack/KePackTexture.h"

#include <map>
#include <string>

// Pictures of the track world drawn at build time: sky gradients with a sun
// glow, the racing-line mask, rain streaks and snow flakes (red channel, for
// the weather cones' summed layers), the stage card's ribbon mask and marks,
// the minimap's road, car and checkpoint icons, and a lens-flare sheet. Each
// texel comes from integer hashing and plain float shapes, so every build
// makes the same bytes.
//
// Options beside width= and height=: skyglow takes top=, horizon= and glow=
// (RRGGBB) and sun= (the sun's elevation in degrees, -90 to 90); rain and
// snow take layer= (1 to 4: each layer its own density and size).
namespace KePackTrackTextures
{
bool IsTrackPattern(const std::string& pattern);
// 0 with outError for a pattern of another kind or a bad option.
uint32_t Draw(const std::string& pattern, uint32_t width, uint32_t height,
              const std::map<std::string, std::string>& options, KePackTexture::Image& outImage,
              std::string& outError);
} // namespace KePackTrackTextures
