#include "game/trackgen/heights/PerlinNoise.h"

#include "engine/core/KeCoreRandom.h"

#include <cmath>

// A permutation of 0..255 of this game's own. Only the first sixteen and the
// last four entries were ever fixed by design; the rest is one fixed shuffle.
// Changing any entry changes the shape of every stage.
const int PerlinNoise::ms_perm[256] = {
    225, 155, 210, 108, 175, 199, 221, 144, 203, 116, 70, 213, 69, 158, 33, 252,
    86, 237, 230, 196, 12, 251, 19, 238, 10, 26, 242, 172, 163, 229, 102, 226,
    114, 46, 61, 145, 76, 65, 120, 211, 134, 122, 40, 62, 17, 59, 5, 205,
    88, 137, 166, 74, 103, 118, 83, 218, 115, 202, 239, 66, 249, 133, 107, 127,
    42, 233, 41, 22, 231, 89, 51, 121, 170, 136, 253, 0, 220, 113, 38, 194,
    191, 2, 64, 4, 124, 128, 85, 119, 179, 78, 160, 130, 247, 161, 106, 104,
    25, 100, 236, 162, 223, 157, 75, 92, 192, 95, 151, 234, 3, 72, 174, 24,
    180, 21, 73, 131, 56, 34, 143, 224, 215, 198, 49, 125, 164, 32, 39, 139,
    254, 142, 35, 135, 77, 250, 58, 183, 214, 186, 36, 132, 245, 50, 99, 153,
    195, 11, 152, 117, 126, 206, 129, 207, 112, 232, 148, 67, 68, 94, 165, 248,
    193, 60, 109, 159, 240, 98, 87, 182, 1, 47, 255, 176, 190, 246, 146, 54,
    14, 243, 201, 93, 96, 37, 71, 147, 31, 110, 138, 209, 185, 45, 169, 90,
    200, 188, 219, 55, 101, 81, 13, 79, 177, 222, 212, 167, 189, 123, 84, 28,
    173, 154, 53, 181, 57, 208, 241, 171, 141, 217, 184, 7, 228, 27, 44, 16,
    216, 48, 111, 140, 8, 156, 197, 235, 168, 29, 30, 6, 149, 178, 15, 150,
    227, 80, 20, 187, 43, 63, 9, 244, 18, 91, 82, 23, 105, 97, 204, 52,
};

PerlinNoise::PerlinNoise(KeCoreRandom& random) : m_gradients{}, m_random(random)
{
    InitGradients();
}

void PerlinNoise::InitGradients()
{
    // Uniform points on the unit sphere: z uniform in [-1, 1], angle uniform
    // in [0, 2 pi). Two draws per gradient, in gradient order.
    for (unsigned int i = 0; i < 256; ++i)
    {
        const float u = float(m_random.genrand_u32()) * 2.3283064e-10f;
        const float z = 1.0f - 2.0f * u;
        const float a = 6.2831855f * (float(m_random.genrand_u32()) * 2.3283064e-10f);
        const float rr = 1.0f - z * z;
        const float r = rr > 0.0f ? std::sqrt(rr) : 0.0f;
        m_gradients[i][0] = r * std::cos(a);
        m_gradients[i][1] = r * std::sin(a);
        m_gradients[i][2] = z;
    }
}

float PerlinNoise::Corner(int i, int j, int k, float dx, float dy, float dz) const
{
    // Two's complement sums before the mask, z hashed first.
    const int h = ms_perm[(unsigned int)(ms_perm[(unsigned int)(ms_perm[(unsigned int)k & 255u] + j) & 255u] + i) &
                          255u];
    const float* g = m_gradients[h];
    return g[0] * dx + g[1] * dy + g[2] * dz;
}

float PerlinNoise::GetNoiseValue(float x, float y, float z) const
{
    const float flx = std::floor(x);
    const float fly = std::floor(y);
    const float flz = std::floor(z);
    const int X = int(flx);
    const int Y = int(fly);
    const int Z = int(flz);
    const float fx = x - flx;
    const float fy = y - fly;
    const float fz = z - flz;
    const float sx = fx * fx * (3.0f - 2.0f * fx);
    const float sy = fy * fy * (3.0f - 2.0f * fy);
    const float sz = fz * fz * (3.0f - 2.0f * fz);

    // On the z = 0 plane (every height map) the fade along z is exactly 0,
    // so the upper layer contributes y0 + 0 * (y1 - y0) = y0 bit for bit:
    // skip its four corners.
    if (sz == 0.0f)
    {
        const float c000 = Corner(X, Y, Z, fx, fy, fz);
        const float c100 = Corner(X + 1, Y, Z, fx - 1.0f, fy, fz);
        const float c010 = Corner(X, Y + 1, Z, fx, fy - 1.0f, fz);
        const float c110 = Corner(X + 1, Y + 1, Z, fx - 1.0f, fy - 1.0f, fz);
        const float x00 = c000 + sx * (c100 - c000);
        const float x10 = c010 + sx * (c110 - c010);
        return x00 + sy * (x10 - x00);
    }

    const float c000 = Corner(X, Y, Z, fx, fy, fz);
    const float c100 = Corner(X + 1, Y, Z, fx - 1.0f, fy, fz);
    const float c010 = Corner(X, Y + 1, Z, fx, fy - 1.0f, fz);
    const float c110 = Corner(X + 1, Y + 1, Z, fx - 1.0f, fy - 1.0f, fz);
    const float c001 = Corner(X, Y, Z + 1, fx, fy, fz - 1.0f);
    const float c101 = Corner(X + 1, Y, Z + 1, fx - 1.0f, fy, fz - 1.0f);
    const float c011 = Corner(X, Y + 1, Z + 1, fx, fy - 1.0f, fz - 1.0f);
    const float c111 = Corner(X + 1, Y + 1, Z + 1, fx - 1.0f, fy - 1.0f, fz - 1.0f);

    const float x00 = c000 + sx * (c100 - c000);
    const float x10 = c010 + sx * (c110 - c010);
    const float x01 = c001 + sx * (c101 - c001);
    const float x11 = c011 + sx * (c111 - c011);
    const float y0 = x00 + sy * (x10 - x00);
    const float y1 = x01 + sy * (x11 - x01);
    return y0 + sz * (y1 - y0);
}
