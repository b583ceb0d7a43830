/*
 * Checks the static helpers that work out sample offsets, sizes and shader vectors for screen
 * effects, comparing their results with hand-worked numbers. No render context or manager is
 * needed, since results come back by value or through arrays and references the caller owns.
 */
#include "engine/scene/KeSceneTaskSfxBase.h"

#include <gtest/gtest.h>

TEST(KeSceneTaskSfxBaseTest, NineGaussTapsAreSymmetricAndSumToTheWeightScale)
{
    KeVector4 taps[9];
    KeSceneTaskSfxBase::GetGaussSampleOffsets(256, 128, taps, 9, 1.25f, 1.0f, 0.5f, 1);
    const float weights[5] = {0.255205f, 0.225217f, 0.154789f, 0.082853f, 0.034538f};
    float sum = 0.0f;
    for (int k = -4; k <= 4; ++k)
    {
        SCOPED_TRACE(k);
        const KeVector4& tap = taps[k + 4];
        EXPECT_FLOAT_EQ(tap.x, float(k) / 256.0f);
        EXPECT_EQ(tap.y, 0.0f);
        // Weights depend only on the distance from the centre tap, so five values cover nine taps:
        // 0.255205 + 2 * (0.225217 + 0.154789 + 0.082853 + 0.034538) gives the 1.25 scale.
        EXPECT_NEAR(tap.z, weights[k < 0 ? -k : k], 1e-6f);
        EXPECT_EQ(tap.w, 0.0f);
        sum += tap.z;
    }
    EXPECT_NEAR(sum, 1.25f, 1e-5f);

    // Vertical passes step by the height.
    KeSceneTaskSfxBase::GetGaussSampleOffsets(256, 128, taps, 9, 1.25f, 2.0f, 0.5f, 0);
    // The outermost tap is k = 4, and the step of 2 texels makes it 8 / 128.
    EXPECT_FLOAT_EQ(taps[8].y, 8.0f / 128.0f);
    EXPECT_EQ(taps[8].x, 0.0f);
    // An even count uses one tap less; the spare vector stays zero.
    KeVector4 even[8];
    KeSceneTaskSfxBase::GetGaussSampleOffsets(64, 64, even, 8, 1.0f, 1.0f, 0.5f, 1);
    EXPECT_EQ(even[7], KeVector4(0, 0, 0, 0));
    EXPECT_NEAR(even[0].z + even[1].z + even[2].z + even[3].z + even[4].z + even[5].z + even[6].z, 1.0f, 1e-5f);
}

TEST(KeSceneTaskSfxBaseTest, SizesGridsAndViewportWords)
{
    uint32_t w = 0, h = 0;
    KeSceneTaskSfxBase::GetDownsampleSize(1024, 768, 2, w, h);
    EXPECT_EQ(w, 256u);
    EXPECT_EQ(h, 192u);

    KeVector4 grid[16];
    KeSceneTaskSfxBase::GetDownscaleSampleOffsets(4, 8, 4, grid);
    EXPECT_FLOAT_EQ(grid[0].x, -1.5f / 4.0f);
    EXPECT_FLOAT_EQ(grid[0].y, -1.5f / 8.0f);
    EXPECT_FLOAT_EQ(grid[15].x, 1.5f / 4.0f);
    // Entries run row by row: index 6 is column 2, row 1, so 2 - 1.5 = 0.5 and 1 - 1.5 = -0.5.
    EXPECT_FLOAT_EQ(grid[6].x, 0.5f / 4.0f);
    EXPECT_FLOAT_EQ(grid[6].y, -0.5f / 8.0f);

    EXPECT_EQ(KeSceneTaskSfxBase::GetViewportScaleBias(1280, 720, 0, 0, 1280, 720), KeVector4(0, 0, 1, 1));
    EXPECT_EQ(KeSceneTaskSfxBase::GetViewportScaleBias(1280, 720, 640, 0, 640, 360), KeVector4(0.5f, 0, 2, 2));

    EXPECT_EQ(KeSceneTaskSfxBase::GetRadiusMinMaxFalloff(0.2f, 1.0f, 1.25f), KeVector4(0.2f, 1.0f, 1.25f, 1.25f));
    // The last word is 1 / (max - min), 1 / 0.8 = 1.25 above; an empty or reversed range gives 0
    // instead of a division.
    EXPECT_EQ(KeSceneTaskSfxBase::GetRadiusMinMaxFalloff(1.0f, 1.0f, 1.25f).w, 0.0f);
    EXPECT_EQ(KeSceneTaskSfxBase::GetRadiusMinMaxFalloff(1.0f, 0.5f, 1.25f).w, 0.0f);

}
