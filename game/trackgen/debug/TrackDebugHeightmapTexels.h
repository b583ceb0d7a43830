#pragma once

#include "game/trackgen/heights/GenericMap.h"

// Turns the terrain height map into the texels of the debug height-map
// texture: opaque, the height in bits 16 to 23 of each 32-bit texel word
// and nothing else (0xFF000000 at -1, 0xFFFF0000 at +1). Pure functions,
// called by TrackDebugRenderable on the render thread into the locked
// texture, and by tests directly.
class TrackDebugHeightmapTexels
{
public:
    // 0xFF000000 with bits 16 to 23 = the low 8 bits of int((v + 1) x 0.5 x 255),
    // truncated towards zero. Values whose product leaves the int range (and
    // NaN) are held to it first, so no value is undefined to convert.
    static unsigned int TexelFromValue(float value);

    // Writes width x height texels row by row; the texel of column x in row y
    // samples the map bicubically at (x / width, y / height). pitchInTexels is
    // the distance between row starts (at least width). Returns 1, or 0 with
    // nothing written when the map has no samples, the size is 0, the pitch is
    // short or texels is null.
    static unsigned int Fill(const GenericMap<float>& map, unsigned int width, unsigned int height,
                             unsigned int* texels, unsigned int pitchInTexels);
};
