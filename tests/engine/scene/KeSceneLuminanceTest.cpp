/*
 * Checks the arithmetic of automatic exposure without rendering. Measure turns a mean log
 * luminance into one that keeps the exposure in range, Adapt moves the adapted value towards it
 * over time, and Exposure divides the key by the result. GetChainSizes gives the sizes of the
 * shrinking targets.
 */
#include "engine/scene/KeSceneLuminance.h"

#include "engine/scene/KeSceneTaskParams.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace KeSceneLuminance;

TEST(KeSceneLuminanceTest, MeasuredLuminanceKeepsTheExposureInRange)
{
    KeSceneTaskParams params;
    params.m_fExposureKey = 0.25f;
    // A black scene: the exposure would be 2500, so it is held at ExposureMax 2.8.
    EXPECT_NEAR(Measure(BlackLog(), params), 0.25f / 2.8f, 1e-6f);
    EXPECT_NEAR(0.25f / 2.8f, 0.0892857f, 1e-6f);
    // Within the range the measurement is the scene's own.
    EXPECT_NEAR(Measure(std::log(0.2f), params), 0.2f, 1e-6f);
    // Very bright scenes are held at 100 first.
    params.m_fExposureMin = 0.001f;
    // The lowered minimum allows luminances up to 0.25 / 0.001 = 250, so the cap of 100 is what
    // shows.
    EXPECT_NEAR(Measure(std::log(1000.0f), params), 100.0f, 1e-3f);
    // ExposureMin = ExposureMax = 2 fixes the measurement at Key / 2.
    params.m_fExposureMin = params.m_fExposureMax = 2.0f;
    for (float meanLog : {BlackLog(), -1.0f, 0.0f, 3.0f, 10.0f})
        EXPECT_NEAR(Measure(meanLog, params), 0.125f, 1e-6f) << meanLog;
}

TEST(KeSceneLuminanceTest, AdaptationStepsTowardsTheMeasurement)
{
    EXPECT_EQ(Adapt(0.7f, 0.2f, 0.0f), 0.2f) << "reset: adapted = measured";
    const float step = Adapt(0.0f, 1.0f, 1.0f / 60.0f);
    EXPECT_NEAR(step, 0.0100505f, 1e-6f) << "1.00505 % of the way in one 1/60 s frame";
    // Adaptation downwards covers the same fraction of the gap.
    EXPECT_NEAR(Adapt(2.0f, 1.0f, 1.0f / 60.0f), 2.0f - 0.0100505f, 1e-5f);

    KeSceneTaskParams params;
    EXPECT_NEAR(Exposure(0.5f, params), params.m_fExposureKey / 0.5f, 1e-6f);
    // A luminance of 0 is held at 0.001, which keeps the division finite.
    EXPECT_NEAR(Exposure(0.0f, params), params.m_fExposureKey / 0.001f, 1e-3f);
    params.m_fFilmicB[3] = 2.0f;
    EXPECT_NEAR(Exposure(0.5f, params), 2.0f * params.m_fExposureKey / 0.5f, 1e-6f);
}

TEST(KeSceneLuminanceTest, ChainShrinksFromAQuarterToOneTexel)
{
    uint32_t sizes[5][2];
    // The first size is a quarter of each side: 1280 / 4 = 320 and 720 / 4 = 180.
    GetChainSizes(1280, 720, sizes);
    const uint32_t expected[5][2] = {{320, 180}, {64, 64}, {16, 16}, {4, 4}, {1, 1}};
    for (uint32_t i = 0; i < 5; ++i)
    {
        EXPECT_EQ(sizes[i][0], expected[i][0]) << i;
        EXPECT_EQ(sizes[i][1], expected[i][1]) << i;
    }
}
