/*
 * Samples a height map at evenly spaced fractions and packs each height into one opaque texel.
 * Fill checks its arguments before the first write, and texels beyond the width in a row are left
 * untouched.
 */
#include "game/trackgen/debug/TrackDebugHeightmapTexels.h"

unsigned int TrackDebugHeightmapTexels::TexelFromValue(float value)
{
    float scaled = (value + 1.0f) * 0.5f * 255.0f;
    if (!(scaled > -2147483520.0f))
        scaled = scaled != scaled ? 0.0f : -2147483520.0f;
    else if (scaled > 2147483520.0f)
        scaled = 2147483520.0f;
    // Heights beyond the range wrap instead of saturating: 0 gives level 127, while 1.01 scales to
    // about 256.3 and gives level 0.
    const unsigned int level = (unsigned int)(int)scaled & 0xFFu;
    return 0xFF000000u | (level << 16);
}

unsigned int TrackDebugHeightmapTexels::Fill(const GenericMap<float>& map, unsigned int width, unsigned int height,
                                             unsigned int* texels, unsigned int pitchInTexels)
{
    if (map.m_uWidth == 0 || map.m_uHeight == 0 || width == 0 || height == 0 || texels == nullptr ||
        pitchInTexels < width)
        return 0;
    for (unsigned int y = 0; y < height; ++y)
    {
        unsigned int* row = texels + (unsigned long long)y * pitchInTexels;
        for (unsigned int x = 0; x < width; ++x)
            row[x] = TexelFromValue(map.GetValueByFractionInterpolate(float(x) / float(width), float(y) / float(height), 1));
    }
    return 1;
}
