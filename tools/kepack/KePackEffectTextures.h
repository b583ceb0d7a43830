#pragma once

#include "tools/kepack/KePackTexture.h"

#include <string>

// Pictures of the scene effects drawn at build time: a sky with soft clouds,
// tree and marker billboards with cut-out alpha, a soft shadow blob, tyre-mark
// strips, an additive glow, a flare sheet, a smoke-and-dust sheet, a spark, a
// tiling water normal map, the water's colour by reflectivity, an
// explosion's scorch mark and a target reticule.
// Every texel comes from integer lattice noise and plain float shapes, so every
// build on this platform makes the same bytes.
namespace KePackEffectTextures
{
// 1 when pattern names one of these pictures.
bool IsEffectPattern(const std::string& pattern);
// Draws the pattern at the size; returns 0 only for a pattern that is not an
// effect pattern.
uint32_t Draw(const std::string& pattern, uint32_t width, uint32_t height, KePackTexture::Image& outImage);
} // namespace KePackEffectTextures
