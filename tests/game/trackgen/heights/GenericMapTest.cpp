/*
 * Checks reads of a float grid at fractional positions, where 0 to 1 spans the first to the last
 * sample of each axis. A plane gives values that can be worked out by hand for both interpolation
 * modes, and an uneven sine surface compares bicubic reads bit for bit with blocks gathered one
 * sample at a time.
 */
#include "game/trackgen/heights/GenericMap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

TEST(GenericMapTest, LookupsHitTheCornersAndAgreeOnAPlane)
{
    GenericMap<float> map(5, 4);
    map.IncRef();  // on the stack
    for (unsigned int y = 0; y < 4; ++y)
        for (unsigned int x = 0; x < 5; ++x)
            map.SetValue(x, y, 2.0f * float(x) - 3.0f * float(y) + 1.0f);
    for (unsigned int bicubic = 0; bicubic < 2; ++bicubic)
    {
        SCOPED_TRACE(bicubic);
        EXPECT_FLOAT_EQ(map.GetValueByFractionInterpolate(0.0f, 0.0f, bicubic), 1.0f);
        EXPECT_FLOAT_EQ(map.GetValueByFractionInterpolate(1.0f, 1.0f, bicubic), 8.0f - 9.0f + 1.0f);
        // On 5 x 4 samples, 0.3 of 4 steps is column 1.2 and 0.55 of 3 steps is row 1.65, so the
        // plane gives 2.4 - 4.95 + 1 = -1.55.
        EXPECT_NEAR(map.GetValueByFractionInterpolate(0.3f, 0.55f, bicubic), 2.0f * 1.2f - 3.0f * 1.65f + 1.0f, 1e-4f);
        // Reads outside the grid clamp to its edge.
        EXPECT_FLOAT_EQ(map.GetValueByFractionInterpolate(-4.0f, 7.0f, bicubic), 1.0f - 9.0f);
    }
}

TEST(GenericMapTest, EmptyMapReadsZero)
{
    // A width of zero leaves no samples at all, even though the height is 3.
    GenericMap<float> map(0, 3);
    map.IncRef();
    EXPECT_EQ(map.GetValueByFractionInterpolate(0.5f, 0.5f, 1), 0.0f);
    EXPECT_EQ(map.GetValue(2, 2), 0.0f);
}

// Bicubic reads inside the grid and across its borders give the bits of the
// 4 x 4 block read sample by sample with every index clamped.
TEST(GenericMapTest, BicubicReadsMatchClampedBlocks)
{
    GenericMap<float> map(7, 6);
    map.IncRef();
    for (unsigned int y = 0; y < 6; ++y)
        for (unsigned int x = 0; x < 7; ++x)
            map.SetValue(x, y, std::sin(float(x * 7 + y * 3)) * 10.0f);
    for (float fy = -0.1f; fy <= 1.1f; fy += 0.013f)
        for (float fx = -0.1f; fx <= 1.1f; fx += 0.011f)
        {
            const float gx = 6.0f * fx, gy = 5.0f * fy;
            const float flx = std::floor(gx), fly = std::floor(gy);
            // Only the cell index is clamped; the remainder still comes from the unclamped floor.
            // For fx = -0.1, gx is -0.6 and its floor -1, so ix is 0 and the remainder 0.4.
            const int ix = int(std::fmin(std::fmax(flx, 0.0f), 6.0f));
            const int iy = int(std::fmin(std::fmax(fly, 0.0f), 5.0f));
            float block[4][4];
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c)
                    block[r][c] = map.GetValue(ix - 1 + c, iy - 1 + r);
            const float expected = map.BiCubicInterpolate(block, gx - flx, gy - fly);
            const float got = map.GetValueByFractionInterpolate(fx, fy, 1);
            ASSERT_EQ(std::memcmp(&expected, &got, sizeof(float)), 0) << fx << ", " << fy;
        }
}
