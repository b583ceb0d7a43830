#include "game/vehicle/VehicleControllerTypeAI.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(VehicleControllerTypeAITest, CornerSpeedByAngle)
{
    const float k_DEG = 0.017453292f;
    const float ref = VehicleControllerTypeAI::ms_fCornerRefLatTyreForceMul;
    EXPECT_EQ(3.4028235e37f, VehicleControllerTypeAI::GetCornerSpeed(15.0f * k_DEG, 0.0f, ref));
    EXPECT_EQ(3.4028235e37f, VehicleControllerTypeAI::GetCornerSpeed(-10.0f * k_DEG, 0.0f, ref));
    EXPECT_NEAR(45.0f * 0.44707575f, VehicleControllerTypeAI::GetCornerSpeed(70.0f * k_DEG, 0.0f, ref), 1e-3f);
    EXPECT_NEAR(45.0f * 0.44707575f, VehicleControllerTypeAI::GetCornerSpeed(-70.0f * k_DEG, 0.0f, ref), 1e-3f);
    // A crest on a real corner counts towards its angle.
    EXPECT_GT(VehicleControllerTypeAI::GetCornerSpeed(40.0f * k_DEG, 0.0f, ref),
              VehicleControllerTypeAI::GetCornerSpeed(40.0f * k_DEG, 5.0f * k_DEG, ref));
    // A car in the air (no tyre load) still gets a finite, positive speed.
    const float inAir = VehicleControllerTypeAI::GetCornerSpeed(40.0f * k_DEG, 0.0f, 0.0f);
    EXPECT_TRUE(std::isfinite(inAir));
    EXPECT_LT(0.0f, inAir);
}

TEST(VehicleControllerTypeAITest, WantsToOvertakeACloseSlowerCar)
{
    const struct
    {
        float m_speedDiffMph;
        float m_gap;
        float m_across;
        unsigned int m_sideCheck;
        unsigned int m_wants;
    } k_CASES[] = {
        {10.0f, 10.0f, 5.0f, 1, 1}, {10.0f, 30.0f, 5.0f, 1, 0}, {-5.0f, 10.0f, 5.0f, 1, 0},
        {10.0f, 10.0f, 9.0f, 1, 0},  {10.0f, 10.0f, 9.0f, 0, 1},
    };
    for (const auto& c : k_CASES)
    {
        SCOPED_TRACE(c.m_gap);
        EXPECT_EQ(c.m_wants, VehicleControllerTypeAI::GetWantsToOvertake(c.m_speedDiffMph, c.m_gap, c.m_across, 5.0f,
                                                                         1.0f, 1.0f, c.m_sideCheck));
    }
}
