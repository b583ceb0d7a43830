/*
 * Checks the gradient noise and the maps made from it for results that repeat exactly. Generators
 * with equal seeds must give equal noise and use up the same number of draws. The two faster
 * paths, measuring the range while a map is made and reusing a lattice square between samples, are
 * compared with the plain way of doing the same work. Those comparisons are made on the bits,
 * because == treats 0.0 and -0.0 as equal.
 */
#include "game/trackgen/heights/PerlinNoise.h"

#include "engine/core/KeCoreRandom.h"
#include "game/trackgen/heights/GenericMap.h"
#include "game/trackgen/heights/NoiseGenerator.h"
#include "game/trackgen/TrackGeneratorMaths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>

TEST(PerlinNoiseTest, PermutationIsFixedAndNoiseVanishesOnTheLattice)
{
    // 256 different integers with 0 as the smallest and 255 as the largest must be each value from
    // 0 to 255 exactly once.
    std::set<int> seen(PerlinNoise::ms_perm, PerlinNoise::ms_perm + 256);
    EXPECT_EQ(seen.size(), 256u);
    EXPECT_EQ(*seen.begin(), 0);
    EXPECT_EQ(*seen.rbegin(), 255);
    const int head[16] = {225, 155, 210, 108, 175, 199, 221, 144, 203, 116, 70, 213, 69, 158, 33, 252};
    const int tail[4] = {105, 97, 204, 52};
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(PerlinNoise::ms_perm[i], head[i]);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(PerlinNoise::ms_perm[252 + i], tail[i]);

    KeCoreRandom a, b;
    a.init_genrand(17);
    b.init_genrand(17);
    const PerlinNoise na(a), nb(b);
    float sum = 0.0f;
    for (int i = -3; i <= 3; ++i)
    {
        EXPECT_EQ(na.GetNoiseValue(float(i), float(2 * i), float(-i)), 0.0f);
        const float v = na.GetNoiseValue(0.37f * float(i), 1.3f, 0.0f);
        EXPECT_EQ(v, nb.GetNoiseValue(0.37f * float(i), 1.3f, 0.0f));
        // Squares cannot cancel out, so a sum above zero proves that the noise is not simply zero
        // everywhere. Even i = 0 is off the lattice here, because y is 1.3.
        sum += v * v;
    }
    EXPECT_GT(sum, 0.0f);
    // Building the gradients takes exactly 512 draws.
    KeCoreRandom c, d;
    c.init_genrand(17);
    d.init_genrand(17);
    // Only c feeds the constructor. After d has skipped 512 values, equal next draws show that
    // both stand at the same place in the sequence.
    const PerlinNoise nc(c);
    for (int i = 0; i < 512; ++i)
        d.genrand_u32();
    EXPECT_EQ(c.genrand_u32(), d.genrand_u32());
}

// Both maps use seed 3 and differ only in the detail amount, 0 against 0.5. Column 0 must match in
// each row, while a single difference in the other columns is enough.
TEST(PerlinNoiseTest, NoiseMapColumnZeroGetsNoDetail)
{
    GenericMap<float> plain(16, 8), detailed(16, 8);
    plain.IncRef();
    detailed.IncRef();
    const NoiseGenerator noise;
    noise.GenerateNoiseMap(3, plain, 4.0f, 0.0f);
    noise.GenerateNoiseMap(3, detailed, 4.0f, 0.5f);
    bool differs = false;
    for (unsigned int y = 0; y < 8; ++y)
    {
        EXPECT_EQ(plain.GetValue(0, int(y)), detailed.GetValue(0, int(y)));
        for (unsigned int x = 1; x < 16; ++x)
            differs = differs || plain.GetValue(int(x), int(y)) != detailed.GetValue(int(x), int(y));
    }
    EXPECT_TRUE(differs);
}

// A map made with its range measured row by row has the same samples, and
// the range one scan of it in order gives, zero's encoding included (the
// noise is zero on its lattice: the first row and column are zeros).
TEST(PerlinNoiseTest, NoiseMapMeasuredAsItIsMadeHasTheRangeOfAScan)
{
    struct Case
    {
        unsigned int width, height;
        float scale, detail, lo, hi;
    };
    // The last two numbers are the range before the map is measured. 1e37 and -1e37 form an
    // inverted range that the first sample replaces, -0.1 to 0.1 is already partly wide, and the 0
    // x 4 map has no samples to widen anything. The -0.0 start tests which sign of zero is kept.
    const Case cases[] = {
        {64, 48, 4.0f, 0.0f, 1e37f, -1e37f}, {37, 5, 7.0f, 0.5f, 1e37f, -1e37f}, {16, 16, 4.0f, 0.0f, -0.0f, 0.0f},
        {20, 9, 3.0f, 0.0f, -0.1f, 0.1f},    {0, 4, 4.0f, 0.0f, 2.0f, -2.0f},    {8, 1, 4.0f, 0.0f, 1e37f, -1e37f},
    };
    const NoiseGenerator noise;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << ", start " << c.lo << " " << c.hi);
        GenericMap<float> scanned(c.width, c.height), measured(c.width, c.height);
        scanned.IncRef();
        measured.IncRef();
        noise.GenerateNoiseMap(11, scanned, c.scale, c.detail);
        float lo = c.lo, hi = c.hi;
        TrackGeneratorMaths::WidenOver(scanned, lo, hi);
        float gotLo = c.lo, gotHi = c.hi;
        noise.GenerateNoiseMap(11, measured, c.scale, c.detail, gotLo, gotHi);
        ASSERT_EQ(measured.m_values.GetCount(), scanned.m_values.GetCount());
        for (unsigned int i = 0; i < scanned.m_values.GetCount(); ++i)
            ASSERT_EQ(std::memcmp(&measured.m_values[i], &scanned.m_values[i], sizeof(float)), 0) << "sample " << i;
        EXPECT_EQ(std::memcmp(&gotLo, &lo, sizeof(float)), 0) << gotLo << " against " << lo;
        EXPECT_EQ(std::memcmp(&gotHi, &hi, sizeof(float)), 0) << gotHi << " against " << hi;
    }
}

// Samples on the z = 0 plane through a kept lattice square: the same bits as
// the full evaluation, whether the next sample stays in the square, steps to
// a neighbour, jumps far away or lands on a lattice line (negative
// coordinates and zeros of both signs included).
TEST(PerlinNoiseTest, PlaneSamplesMatchTheFullEvaluation)
{
    KeCoreRandom random;
    random.init_genrand(5);
    const PerlinNoise noise(random);
    KeCoreRandom walk;
    walk.init_genrand(9);
    // Kept through all 4000 samples, so data left over from an earlier square would show up as a
    // wrong value.
    PerlinNoise::PlaneSquare square;
    float x = -3.7f, y = 2.2f;
    for (unsigned int i = 0; i < 4000; ++i)
    {
        const unsigned int step = walk.genrand_u32();
        if (step % 97u == 0)
        {
            // The cast to int comes before the subtraction, as unsigned arithmetic would wrap
            // below zero. x lands between -370 and just under 370.
            x = float(int(step % 2000u) - 1000) * 0.37f;
            y = float(int((step >> 12) % 2000u) - 1000) * 0.53f;
        }
        else if (step % 31u == 0)
        {
            // Puts x on a lattice line and y on zero, with bit 6 of the draw choosing the sign of
            // that zero.
            x = std::floor(x);
            y = (step & 64u) ? -0.0f : 0.0f;
        }
        else
        {
            // Moves x by at most 0.26 and y by at most 0.22, so most of these steps stay in the
            // square or enter a neighbour.
            x += float(int(step % 41u) - 20) * 0.013f;
            y += float(int((step >> 8) % 41u) - 20) * 0.011f;
        }
        const float full = noise.GetNoiseValue(x, y, 0.0f);
        const float plane = noise.GetPlaneNoiseValue(x, y, square);
        unsigned int a = 0, b = 0;
        std::memcpy(&a, &full, sizeof(a));
        std::memcpy(&b, &plane, sizeof(b));
        ASSERT_EQ(a, b) << x << ", " << y;
    }
}
