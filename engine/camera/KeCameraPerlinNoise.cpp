/*
 * Makes repeatable noise by hashing integer cells, blurring each cell with its neighbours and
 * blending between cells with a cosine curve, once per octave.
 */
#include "engine/camera/KeCameraPerlinNoise.h"

#include <cmath>
#include <cstdint>

float KeCameraPerlinNoise::GetIntNoise(int n)
{
    uint32_t m = static_cast<uint32_t>(n);
    m = m ^ (m << 13);
    // The mask keeps 31 bits, so dividing by 2^30 gives 0 to 2 and the result runs from 1 down to
    // about -1.
    const uint32_t v = (m * (m * m * 15731u + 789221u) + 1376312589u) & 0x7FFFFFFFu;
    return 1.0f - static_cast<float>(v) / 1073741824.0f;
}

float KeCameraPerlinNoise::GetSmoothedNoise(float x)
{
    return GetIntNoise(static_cast<int>(x)) / 2.0f + GetIntNoise(static_cast<int>(x - 1.0f)) / 4.0f +
           GetIntNoise(static_cast<int>(x + 1.0f)) / 4.0f;
}

float KeCameraPerlinNoise::GetPerlinNoise(float x, float persistence, int octaves)
{
    int n = octaves - 1;
    if (n < 0) n = 0;
    if (n > 6) n = 6;
    float total = 0.0f;
    float frequency = 1.0f, amplitude = 1.0f;
    for (int i = 0; i < n; ++i)
    {
        const float t = frequency * x;
        // Far noise times would overflow the integer cell; such inputs stay in range.
        if (!(std::fabs(t) < 2.0e9f)) break;
        const int k = static_cast<int>(t);
        const float f = t - static_cast<float>(k);
        // The cast truncates towards zero, so below zero the next cell is k - 1. For t = -1.25, k
        // is -1, f is -0.25 and cell -2 gets weight 0.146; the cosine ignores the sign of f.
        const int step = t < 0.0f ? -1 : 1;
        const float w = (1.0f - std::cos(f * 3.14159265358979f)) / 2.0f;
        total += amplitude * (GetSmoothedNoise(static_cast<float>(k)) * (1.0f - w) +
                              GetSmoothedNoise(static_cast<float>(k + step)) * w);
        frequency *= 2.0f;
        amplitude *= persistence;
    }
    return total;
}
