#include "engine/vehicle/KeCar.h"

#include <cmath>
#include <cstdio>

#include <gtest/gtest.h>

#include "engine/vehicle/KeCarPresets.h"
#include "engine/vehicle/KeCarTestScene.h"

namespace
{
const float k_MS_TO_MPH = 2.2367573f;
}

// The rally car from rest through the gears to top speed, braked to rest, then a
// steady circle; the printed trace is the evidence of a plausible drive.
TEST(KeCar, RallyCarScriptedRunIsPlausible)
{
    KeCarTestScene scene;
    ASSERT_EQ(1u, scene.Create());
    KeCar* car = scene.AddCar(KeCarTestScene::PRESET_RALLY, 0.0f, -1900.0f);
    ASSERT_NE(nullptr, car);
    KeCarScriptResult result;
    EXPECT_EQ(1u, KeCarTestScene::RunScript(scene, *car, result, stdout));
    EXPECT_GT(result.m_topSpeedMph, 90.0f);
    EXPECT_LT(result.m_topSpeedMph, 160.0f);
    EXPECT_GT(result.m_timeTo60Mph, 3.0f);
    EXPECT_LT(result.m_timeTo60Mph, 12.0f);
    EXPECT_GE(result.m_highestGear, 5);
    EXPECT_LE(result.m_maxRpm, 8500.0f * 1.05f);
    EXPECT_LT(result.m_brakingTime, 10.0f);
    EXPECT_GT(result.m_circleYawRate, 0.05f);   // positive steer turns left, about +Y
    EXPECT_GT(result.m_circleRadius, 5.0f);
    EXPECT_LT(result.m_circleRadius, 100.0f);
    EXPECT_GT(result.m_maxWheelLoad, 0.0f);
}
