#include "game/trackgen/heights/NoiseGenerator.h"

#include "engine/core/KeCoreRandom.h"
#include "game/trackgen/heights/PerlinNoise.h"
#include "game/trackgen/TrackGenWorkers.h"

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
    // Rows are independent: each keeps its own lattice squares (a cache of
    // hashed gradients that never changes a value).
    TrackGenWorkers::Run(map.m_uHeight, [&](unsigned int y) {
        PerlinNoise::PlaneSquare baseSquare, detailSquare;
        // Divided by width and height, not width - 1: the last sample stops
        // short of a whole noise period, which every stage's shape relies on.
        const float fy = float(y) * invHeight;
        unsigned int x = 0;
        // Four samples at a time while they share their lattice squares
        // (nearly always: a square spans many samples), one at a time
        // otherwise; both give the same bits.
        for (; x + 4 <= map.m_uWidth; x += 4)
        {
            float fx[4], bx[4], by[4], bv[4];
            for (unsigned int i = 0; i < 4; ++i)
            {
                fx[i] = float(x + i) * invWidth;
                bx[i] = fx[i] * scale;
                by[i] = fy * scale;
            }
            if (!base.GetPlaneNoiseFour(bx, by, baseSquare, bv))
                for (unsigned int i = 0; i < 4; ++i)
                    bv[i] = base.GetPlaneNoiseValue(bx[i], by[i], baseSquare);
            if (detailWeight > 0.0f)
            {
                float dx[4], dy[4], dv[4];
                for (unsigned int i = 0; i < 4; ++i)
                {
                    const float k = 5.0f * fx[i];
                    dx[i] = fx[i] * scale * k;
                    dy[i] = fy * scale * k;
                }
                if (!detail.GetPlaneNoiseFour(dx, dy, detailSquare, dv))
                    for (unsigned int i = 0; i < 4; ++i)
                        dv[i] = detail.GetPlaneNoiseValue(dx[i], dy[i], detailSquare);
                for (unsigned int i = 0; i < 4; ++i)
                    bv[i] += detailWeight * dv[i];
            }
            for (unsigned int i = 0; i < 4; ++i)
                map.m_values[y * map.m_uWidth + x + i] = bv[i];
        }
        for (; x < map.m_uWidth; ++x)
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
    });
    return KeCoreRefPtr<GenericMap<float> >(&map);
}
