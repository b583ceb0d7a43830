#include "game/trackgen/heights/NoiseGenerator.h"

#include "engine/core/KeCoreRandom.h"
#include "game/trackgen/heights/PerlinNoise.h"

KeCoreRefPtr<GenericMap<float> > NoiseGenerator::GenerateNoiseMap(unsigned int seed, GenericMap<float>& map,
                                                                  float scale, float detailWeight) const
{
    KeCoreRandom a;
    KeCoreRandom b;
    a.init_genrand(seed);
    b.init_genrand(seed + 1u);
    const PerlinNoise base(a);
    const PerlinNoise detail(b);

    const float invWidth = map.m_uWidth ? 1.0f / float(map.m_uWidth) : 0.0f;
    const float invHeight = map.m_uHeight ? 1.0f / float(map.m_uHeight) : 0.0f;
    PerlinNoise::PlaneSquare baseSquare, detailSquare;
    for (unsigned int y = 0; y < map.m_uHeight; ++y)
    {
        // Divided by width and height, not width - 1: the last sample stops
        // short of a whole noise period, which every stage's shape relies on.
        const float fy = float(y) * invHeight;
        for (unsigned int x = 0; x < map.m_uWidth; ++x)
        {
            const float fx = float(x) * invWidth;
            float v = base.GetPlaneNoiseValue(fx * scale, fy * scale, baseSquare);
            if (detailWeight > 0.0f)
            {
                // The detail octave's frequency grows across x (5 fx, not 5).
                const float k = 5.0f * fx;
                v += detailWeight * detail.GetPlaneNoiseValue(fx * scale * k, fy * scale * k, detailSquare);
            }
            map.m_values[y * map.m_uWidth + x] = v;
        }
    }
    return KeCoreRefPtr<GenericMap<float> >(&map);
}
