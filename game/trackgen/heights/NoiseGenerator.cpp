#include "game/trackgen/heights/NoiseGenerator.h"

#include "engine/core/KeCoreRandom.h"
#include "game/trackgen/heights/PerlinNoise.h"
#include "game/trackgen/TrackGeneratorMaths.h"
#include "game/trackgen/TrackGenWorkers.h"

#include <cmath>

KeCoreRefPtr<GenericMap<float> > NoiseGenerator::GenerateNoiseMap(unsigned int seed, GenericMap<float>& map,
                                                                  float scale, float detailWeight) const
{
    return Generate(seed, map, scale, detailWeight, nullptr, nullptr);
}

KeCoreRefPtr<GenericMap<float> > NoiseGenerator::GenerateNoiseMap(unsigned int seed, GenericMap<float>& map,
                                                                  float scale, float detailWeight, float& ioLo,
                                                                  float& ioHi) const
{
    return Generate(seed, map, scale, detailWeight, &ioLo, &ioHi);
}

KeCoreRefPtr<GenericMap<float> > NoiseGenerator::Generate(unsigned int seed, GenericMap<float>& map, float scale,
                                                          float detailWeight, float* ioLo, float* ioHi) const
{
    KeCoreRandom a;
    KeCoreRandom b;
    a.init_genrand(seed);
    b.init_genrand(seed + 1u);
    const PerlinNoise base(a);
    const PerlinNoise detail(b);

    const float invWidth = map.m_uWidth ? 1.0f / float(map.m_uWidth) : 0.0f;
    const float invHeight = map.m_uHeight ? 1.0f / float(map.m_uHeight) : 0.0f;
    // A map is tens of MiB: its range is measured on each row while the row
    // is at hand, on the workers, rather than in a scan of the whole map
    // afterwards on this thread.
    KeCoreArray<float> rowRanges;
    const bool measured = ioLo && ioHi && map.m_uWidth > 0 &&
                          map.m_values.GetCount() == (unsigned long long)map.m_uWidth * map.m_uHeight &&
                          rowRanges.SetCount(2 * map.m_uHeight);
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
        if (measured)
        {
            float* const range = &rowRanges[2 * y];
            range[0] = INFINITY;
            range[1] = -INFINITY;
            TrackGeneratorMaths::WidenOver(&map.m_values[y * map.m_uWidth], map.m_uWidth, range[0], range[1]);
        }
    });
    if (measured)
    {
        for (unsigned int y = 0; y < map.m_uHeight; ++y)
            TrackGeneratorMaths::WidenBy(rowRanges[2 * y], rowRanges[2 * y + 1], *ioLo, *ioHi);
    }
    else if (ioLo && ioHi)
    {
        TrackGeneratorMaths::WidenOver(map, *ioLo, *ioHi);
    }
    return KeCoreRefPtr<GenericMap<float> >(&map);
}
