/*
 * Checks how raw driver inputs become the values the car is driven with. Update moves
 * m_fSteerPosition and the pedals towards their inputs at limited rates, then derives m_fSteer
 * from the position using speed and slip angle. The two per-step hooks are a pair: the first
 * scales the rear handbrake torque in the car's setup by wheel load and the second puts it back.
 */
#include "engine/vehicle/KeCarInputLayer.h"

#include <cmath>

#include <gtest/gtest.h>

#include "engine/vehicle/KeCar.h"
#include "engine/vehicle/KeCarPresets.h"

namespace
{
const float k_MS_TO_MPH = 2.2367573f;

// The product's input tuning (what the product setup writes at start-up).
KeCarInputLayerSetup ProductSetup()
{
    // A copy, so the tuning below leaves the shared defaults alone.
    KeCarInputLayerSetup s = KeCarInputLayer::ms_defaultSetup;
    s.m_fSteerSpeedSeconds = 0.42f;
    s.m_fRestoreSpeedMul = 0.1f;
    s.m_fTiltLockPower = 1.0f;
    s.m_fMinSpeedFullLock = 25.0f;
    s.m_fMaxSpeedMinLock = 80.0f;
    s.m_fLockAtMaxSpeed = 0.22f;
    s.m_fLockPower = 1.8f;
    s.m_fOppLockOpenMul = 0.5f;
    s.m_fSkidAngleDegsNoSelfSteer = 5.0f;
    s.m_fSkidAngleDegsMaxSelfSteer = 35.0f;
    s.m_fSelfSteerMul = 0.5f;
    return s;
}

struct InputFixture : ::testing::Test
{
    KeCar car;
    KeCarInputLayer* layer = nullptr;
    void SetUp() override
    {
        KeCarPresets::SetBaseAsRallyCar(car.m_setup);
        ASSERT_EQ(1u, car.OnCreate());
        layer = new KeCarInputLayer(car);
        layer->m_setup = ProductSetup();
    }
    void TearDown() override { delete layer; }
    void SetSpeedMph(float mph) { car.m_velocity.m_linear = KeVector4(0.0f, 0.0f, mph / k_MS_TO_MPH, 0.0f); }
};
}

TEST_F(InputFixture, SteeringLockNarrowsBetween25And80Mph)
{
    struct Case
    {
        float mph;
        float lockMul;
        float expected;
    };
    // The lock narrows over the 55 mph between 25 and 80. At 50 mph the power curve gives about
    // 0.336, and blending towards the minimum of 0.22 leaves 0.482 of full lock.
    const float g50 = std::pow(1.0f - 25.0f / 55.0f, 1.8f);
    const Case cases[] = {
        {0.0f, 1.0f, 1.0f},   {25.0f, 1.0f, 1.0f},   {50.0f, 1.0f, g50 + 0.22f * (1.0f - g50)},
        {80.0f, 1.0f, 0.22f}, {120.0f, 1.0f, 0.22f}, {60.0f, 0.75f, 0.22f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mph);
        layer->Reset();
        layer->m_fLockSpeedMul = c.lockMul;
        SetSpeedMph(c.mph);
        layer->m_fSteerInput = 1.0f;
        // One second is longer than the 0.42 s of full travel, so a single call brings the
        // position to the end.
        layer->Update(1.0f);
        EXPECT_FLOAT_EQ(1.0f, layer->m_fSteerPosition);
        // acos of a dot product a rounding short of 1 leaves a no-slip angle of a few
        // hundredths of a degree, which moves the limit by that much.
        EXPECT_NEAR(c.expected, layer->m_fSteer, 1e-3f);
        // With the reduction off, m_fSteer equals the position at any of these speeds. It is
        // switched on again for the next case.
        layer->m_bAllowLockReduce = 0;
        layer->Update(0.01f);
        EXPECT_NEAR(1.0f, layer->m_fSteer, 1e-6f);
        layer->m_bAllowLockReduce = 1;
    }
}

TEST_F(InputFixture, SteeringReturnsToCentreFasterThanItLeaves)
{
    // Full travel in 0.42 s, back towards the centre ten times faster.
    layer->m_fSteerPosition = 0.5f;
    // Steering against the current position uses the fast rate, 0.42 s times 0.1 = 0.042 s for
    // full travel. The first step goes from 0.5 to about 0.262.
    layer->m_fSteerInput = -1.0f;
    layer->Update(0.01f);
    EXPECT_NEAR(0.5f - 0.01f / 0.042f, layer->m_fSteerPosition, 1e-5f);
    // The step covers 0.476 at the return rate and ends near -0.214: the rate is chosen once per
    // update, not split at the centre. From there the slow rate moves only 0.024 per 0.01 s.
    layer->Update(0.02f);   // crosses the centre at the return rate
    const float crossed = layer->m_fSteerPosition;
    EXPECT_LT(crossed, 0.0f);
    layer->Update(0.01f);
    EXPECT_NEAR(crossed - 0.01f / 0.42f, layer->m_fSteerPosition, 1e-5f);
}

TEST_F(InputFixture, PedalsRampAndHandbrakeTorqueFollowsLoadWithinAStep)
{
    layer->m_fAccelInput = 1.0f;
    layer->Update(0.05f);
    EXPECT_NEAR(0.5f, layer->m_fAccel, 1e-6f);
    // The time counts from the input reaching full, even though the ramped pedal is only at 0.5.
    // Any lower input sets it to -1, which marks that full throttle is not held.
    EXPECT_NEAR(0.05f, layer->m_fFullThrottleTime, 1e-6f);
    layer->m_fAccelInput = 0.5f;
    layer->Update(0.05f);
    EXPECT_EQ(-1.0f, layer->m_fFullThrottleTime);

    // A quarter of the weight is the reference load. Twice that halves the torque from 1500 to
    // 750, while an unloaded wheel keeps 1500 instead of being scaled up without limit.
    const float quarter = 0.25f * car.m_setup.m_mass * 9.81f;
    car.m_wheels[2].m_load = quarter * 2.0f;
    car.m_wheels[3].m_load = 0.0f;
    layer->PreApplyAllExternalForces(KePhysicsTimeStep(0.01f, 100.0f));
    EXPECT_FLOAT_EQ(750.0f, car.m_setup.m_wheels[2].m_handbrakeTorque);
    EXPECT_FLOAT_EQ(1500.0f, car.m_setup.m_wheels[3].m_handbrakeTorque);
    // The scaled torque sits in the setup itself, so it must be restored after the wheels have
    // used it; otherwise the next step would scale it again.
    layer->OnPostWheelApplyForces(KePhysicsTimeStep(0.01f, 100.0f));
    EXPECT_FLOAT_EQ(1500.0f, car.m_setup.m_wheels[2].m_handbrakeTorque);
}

TEST_F(InputFixture, SlidingOpensTheCounterSteerSide)
{
    // Velocity 10 degrees to the right of the nose: the no-slip angle is +10 degrees.
    const float a = 10.0f * 3.14159265f / 180.0f;
    car.m_velocity.m_linear = KeVector4(-std::sin(a), 0.0f, std::cos(a), 0.0f) * (100.0f / k_MS_TO_MPH);
    layer->m_fSteerInput = -1.0f;
    layer->Update(1.0f);
    EXPECT_NEAR(10.0f, layer->m_fNoSlipAngle * 57.29578f, 1e-3f);
    // At 100 mph the lock is at its minimum, 0.22 of 35 degrees = 7.7. Half of the 10 degree slip
    // angle is added on the counter-steer side, giving 12.7 of 35, or about 0.363.
    const float positive = 0.22f * 35.0f;
    EXPECT_NEAR(-(positive + 5.0f) / 35.0f, layer->m_fSteer, 1e-4f);
}
