/*
 * Checks the gearing formulas against worked figures: the speed and ratio of each gear, the input
 * multiplier per difficulty, and the braking simulation that fills a curve with stopping distances
 * over speed. The simulation asks a callback for the deceleration, and Constant supplies a fixed
 * one so that results can be compared with v^2 / 2a. The last two tests feed it decelerations and
 * top speeds with no ordinary stop.
 */
#include "game/vehicle/VehicleGearing.h"

#include "engine/core/KeCoreDataCurve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

// The steps between forward gears shrink towards the top, from 22.78 mph between first and second
// to 13.17 between fourth and fifth, which lands on the top speed. Gear 0 is reverse and negative.
TEST(VehicleGearingTest, GearSpeedsPackTheLowGears)
{
    const float k_EXPECTED[6] = {-30.0f, 29.49f, 52.27f, 71.09f, 86.83f, 100.0f};
    for (unsigned int g = 0; g <= 5; ++g)
    {
        SCOPED_TRACE(g);
        EXPECT_NEAR(k_EXPECTED[g], VehicleGearing::GetGearSpeedMph(g, 100.0f, 5), 0.005f);
    }
    EXPECT_EQ(0.0f, VehicleGearing::GetGearSpeedMph(1, 100.0f, 0));
}

TEST(VehicleGearingTest, ReverseAndFirstDivideByFinalDriveTheOthersByFour)
{
    // 6000 rpm at 50 mph on 0.3 m wheels: engine 628.3 rad/s, wheel 74.5 rad/s.
    const float direct = 6000.0f * 0.10471971f / (50.0f * 0.44707575f / 0.3f);
    // The undivided ratio is about 8.43, so a final drive of 3 gives 2.81 in first but 2.11 in
    // second. The row for gear 5 has a final drive of 5.5 to show that it is ignored there.
    const struct
    {
        unsigned int m_gear;
        float m_finalDrive;
        float m_divisor;
    } k_CASES[] = {{0, 3.0f, 3.0f}, {1, 3.0f, 3.0f}, {2, 3.0f, 4.0f}, {5, 5.5f, 4.0f}, {1, 4.0f, 4.0f}};
    for (const auto& c : k_CASES)
    {
        SCOPED_TRACE(c.m_gear);
        EXPECT_FLOAT_EQ(direct / c.m_divisor, VehicleGearing::GetGearRatio(c.m_gear, 50.0f, 6000.0f, 0.3f, c.m_finalDrive));
    }
}

TEST(VehicleGearingTest, DifficultyInputMultipliers)
{
    const float k_EXPECTED[5] = {0.75f, 0.875f, 1.0f, 1.0f, 1.0f};
    for (unsigned int d = 0; d < 5; ++d)
        EXPECT_EQ(k_EXPECTED[d], VehicleGearing::GetDifficultyInputMul(d));
}

namespace
{
// Reads the deceleration through the context pointer, so a test changes it by assigning its local
// variable.
float Constant(float, void* context)
{
    return *static_cast<float*>(context);
}
}  // namespace

TEST(VehicleGearingTest, BrakingCurveRunsFromZeroToTheWholeStop)
{
    float decel = 10.0f;
    KeCoreDataCurve curve;
    ASSERT_EQ(20u, VehicleGearing::SimulateBrakingDistances(40.0f, &Constant, &decel, curve));
    EXPECT_EQ(0.0f, curve.GetSamples()[0]);
    EXPECT_EQ(40.0f, curve.GetXMax());
    // v^2 / 2a = 80 m, less the first-order lag of explicit Euler.
    EXPECT_NEAR(80.0f, curve.GetSamples()[19], 2.0f);
    for (unsigned int i = 1; i < 20; ++i)
        EXPECT_GT(curve.GetSamples()[i], curve.GetSamples()[i - 1]);
    // A quick stop gives fewer samples.
    decel = 300.0f;
    EXPECT_GT(20u, VehicleGearing::SimulateBrakingDistances(40.0f, &Constant, &decel, curve));
}

TEST(VehicleGearingTest, StopThatNeverComesEndsAndKeepsItsSamples)
{
    // Zero and NaN never bring the speed down, -5 raises it, and 0.01 would need 4000 s. The
    // simulation must still return, with at least one sample and finite values.
    const float k_DECELERATIONS[] = {0.0f, std::numeric_limits<float>::quiet_NaN(), -5.0f, 0.01f};
    for (float decel : k_DECELERATIONS)
    {
        SCOPED_TRACE(decel);
        KeCoreDataCurve curve;
        const unsigned int n = VehicleGearing::SimulateBrakingDistances(40.0f, &Constant, &decel, curve);
        ASSERT_LE(1u, n);
        EXPECT_EQ(n, curve.GetCount());
        for (unsigned int i = 0; i < n; ++i)
            EXPECT_TRUE(std::isfinite(curve.GetSamples()[i]));
        EXPECT_TRUE(std::isfinite(curve.SmoothLookup(20.0f)));
    }
}

TEST(VehicleGearingTest, TopSpeedZeroGivesOneSampleReadAsItself)
{
    float decel = 10.0f;
    const float k_TOPS[] = {0.0f, -3.0f, std::numeric_limits<float>::quiet_NaN()};
    for (float top : k_TOPS)
    {
        KeCoreDataCurve curve;
        EXPECT_EQ(1u, VehicleGearing::SimulateBrakingDistances(top, &Constant, &decel, curve));
        EXPECT_EQ(0.0f, curve.SmoothLookup(0.0f));
        // 25 lies outside the curve's range, and the single sample still answers.
        EXPECT_EQ(0.0f, curve.SmoothLookup(25.0f));
    }
}
