/*
 * Drives single wheels of a rally car through their braking, slip and contact steps and checks the
 * state each step leaves behind. Most tests write a wheel's speed, inertia and demands by hand and
 * call one calculation directly, so each result can be worked out on paper. The contact test
 * instead puts a car into a ground scene and reaches the wheels through their suspensions, with a
 * surface callback that reports through file-wide variables.
 */
#include "engine/vehicle/KeCarWheel.h"

#include <cmath>

#include <gtest/gtest.h>

#include "engine/physics/KePhysicsTimeStep.h"
#include "engine/vehicle/KeCar.h"
#include "engine/vehicle/KeCarTestScene.h"

namespace
{
unsigned int s_surfaceCalls = 0;
WheelSurfaceInput s_lastInput;

// Leaves a grip of 0.5 that the contact test can recognise on the wheel, which shows that the
// result is read back and not just requested.
void CountingSurface(WheelSurfaceInput& input, WheelSurfaceResult& result)
{
    ++s_surfaceCalls;
    s_lastInput = input;
    result.m_grip = 0.5f;
}

// The car belongs to no scene, so load, compression and speed are whatever a test writes. The
// preset must be in the setup before OnCreate, and a failed assert here skips the test body.
struct WheelFixture : ::testing::Test
{
    KeCar car;
    void SetUp() override
    {
        KeCarTestScene::ApplyPreset(KeCarTestScene::PRESET_RALLY, car.m_setup);
        ASSERT_EQ(1u, car.OnCreate());
    }
};
}

TEST_F(WheelFixture, BrakedWheelStopsWithinTheSubStepLocksAndDecouples)
{
    KeCarWheel& w = car.m_wheels[0];
    const float dt = 1.0f / 300.0f;
    const KePhysicsTimeStep step(dt, 1.0f / dt);
    w.m_trainInertia = 1.0f;
    w.m_inverseTrainInertia = 1.0f;
    w.m_rotationVelocity = 5.0f;
    w.m_brakeDemand = 1.0f;
    w.CalcReactionAccelerations(step);
    EXPECT_EQ(1u, w.m_locked);
    EXPECT_EQ(0.0f, w.m_coupling);
    // Stopping 5 rad/s within 1/300 s takes 1500 rad/s², less than the 4500 the full brake gives
    // at unit inertia, so the wheel locks. From 500 rad/s it would take 150000, so the brake stays
    // at its limit.
    EXPECT_FLOAT_EQ(-5.0f / dt, w.m_rotationAcceleration);

    w.m_rotationVelocity = 500.0f;   // too fast to stop in one sub-step
    w.CalcReactionAccelerations(step);
    EXPECT_EQ(0u, w.m_locked);
    EXPECT_EQ(1.0f, w.m_coupling);
    EXPECT_FLOAT_EQ(-4500.0f, w.m_rotationAcceleration);
}

TEST_F(WheelFixture, HandbrakeLetsGoBelowTheSlipLimit)
{
    KeCarWheel& w = car.m_wheels[2];
    const KePhysicsTimeStep step(0.01f, 100.0f);
    w.m_trainInertia = w.m_inverseTrainInertia = 1.0f;
    w.m_rotationVelocity = 500.0f;
    w.m_handbrakeDemand = 1.0f;
    w.m_handbrakeSlipLimit = -0.4f;
    w.m_slipRatio = -0.3f;
    w.CalcReactionAccelerations(step);
    EXPECT_FLOAT_EQ(-1500.0f, w.m_rotationAcceleration);
    // Slip of -0.3 is still above the limit of -0.4 and the handbrake holds; -0.5 is past it, so
    // the call clears the demand itself, not just this step's acceleration.
    w.m_slipRatio = -0.5f;
    w.CalcReactionAccelerations(step);
    EXPECT_EQ(0.0f, w.m_handbrakeDemand);
    EXPECT_EQ(0.0f, w.m_rotationAcceleration);
}

TEST_F(WheelFixture, WheelInTheAirHasNoContactButStillAsksTheSurface)
{
    KeCarTestScene scene;
    ASSERT_EQ(1u, scene.Create(200.0f, 20.0f));
    KeCar* onGround = scene.AddCar(KeCarTestScene::PRESET_RALLY, 0.0f, 0.0f);
    ASSERT_NE(nullptr, onGround);
    for (KeCarWheelSetup& w : onGround->m_setup.m_wheels) w.m_surfaceFunction = &CountingSurface;
    // 0.55 m up: the rays reach the ground beyond the tyre (their reach is 0.5 m).
    onGround->SetWorldTransform(KeMatrix4::Translation(KeVector4(0.0f, 0.6f, 0.0f, 1.0f)));
    // The counter is never reset elsewhere, so it is cleared just before the pass; the expected 4
    // is then one call for each wheel.
    s_surfaceCalls = 0;
    for (KeCarSuspension& s : onGround->m_suspensions) s.Integrate(KePhysicsTimeStep(0.01f, 100.0f));
    EXPECT_EQ(4u, s_surfaceCalls);
    EXPECT_EQ(KeCarTestScene::k_GROUND_FLAGS, s_lastInput.m_surfaceFlags);
    const KeCarWheel& w = onGround->m_wheels[3];
    EXPECT_EQ(0.0f, w.m_compression);
    EXPECT_EQ(0u, w.m_contactFlags);
    EXPECT_EQ(KeMatrix4(), w.m_contactFrame);
    EXPECT_FLOAT_EQ(-w.m_signedCamber, w.m_groundCamber);
    EXPECT_FLOAT_EQ(0.5f, w.m_grip);

    onGround->SetWorldTransform(KeMatrix4::Translation(KeVector4(0.0f, 0.05f, 0.0f, 1.0f)));
    // w refers to the live wheel, so the checks below see the state this second pass writes.
    for (KeCarSuspension& s : onGround->m_suspensions) s.Integrate(KePhysicsTimeStep(0.01f, 100.0f));
    EXPECT_GT(w.m_compression, 0.0f);
    EXPECT_EQ(KeCarTestScene::k_GROUND_FLAGS, w.m_contactFlags);
    EXPECT_NEAR(1.0f, w.m_contactFrame.r[1].y, 1e-5f);
}

TEST_F(WheelFixture, LeftAndRightWheelsMirrorCamberAndToe)
{
    EXPECT_FLOAT_EQ(-car.m_wheels[1].m_signedCamber, car.m_wheels[0].m_signedCamber);
    EXPECT_FLOAT_EQ(-car.m_wheels[1].m_signedToe, car.m_wheels[0].m_signedToe);
    EXPECT_FLOAT_EQ(-car.m_wheels[3].m_signedCamber, car.m_wheels[2].m_signedCamber);
    // Pins the sign as well as the symmetry: wheel 1 leans by -3.5 degrees, about -0.0611 rad, and
    // wheel 0 by the opposite.
    EXPECT_FLOAT_EQ(-3.5f * 3.14159265f / 180.0f, car.m_wheels[1].m_signedCamber);
}

TEST_F(WheelFixture, SlowSlipRatioRelaxesAndFlipsWithDirection)
{
    KeCarWheel& w = car.m_wheels[0];
    w.m_compression = 0.05f;
    w.m_radius = 0.328f;
    w.m_rotationVelocity = 0.0f;
    w.m_longitudinalSpeed = 2.0f;   // |u| dt 5 = 0.1: the relaxed branch
    w.CalcSlipRatio(0.01f);
    EXPECT_NEAR(-0.1f, w.m_slipRatio, 1e-6f);
    // Kept now because the next call overwrites it.
    const float state = w.m_slipState;
    w.m_longitudinalSpeed = -2.0f;
    w.CalcSlipRatio(0.01f);
    // On a change of direction the old state is reversed and cut to a twentieth before it relaxes.
    // From a state of -0.1 that gives 0.005, then 0.005 + (10 - 0.05) * 0.01 = 0.1045.
    const float flipped = state * -0.05f;
    EXPECT_NEAR(flipped + (5.0f * (0.0f + 2.0f) + 5.0f * -2.0f * flipped) * 0.01f, w.m_slipState, 1e-6f);
}

TEST_F(WheelFixture, AntiLockAndTractionControlHoldTheWheelNearItsPeakSlip)
{
    KeCarWheel& w = car.m_wheels[0];
    const float dt = 1.0f / 300.0f;
    const KePhysicsTimeStep step(dt, 1.0f / dt);
    const float speed = 20.0f;
    w.m_compression = 0.05f;
    w.m_load = 3000.0f;
    w.m_contactFrame = KeMatrix4();
    w.m_trainInertia = w.m_inverseTrainInertia = 1.0f;
    car.m_velocity.m_linear = KeVector4(0.0f, 0.0f, speed, 0.0f);
    const float rolling = speed * w.m_inverseRadius;

    // Anti-lock: the brake may slow the wheel only down to the peak slip ratio.
    w.m_rotationVelocity = rolling;
    w.m_brakeDemand = 1.0f;
    w.m_absEnabled = 1;
    w.CalcReactionAccelerations(step);
    EXPECT_EQ(1u, w.m_absActive);
    // The wheel speed at which (speed - rim speed) / rim speed equals the peak. With a peak of
    // 0.065, 20 m/s allows a rim speed of 18.78 m/s.
    const float target = speed / (w.GetPeakSlipRatio() + 1.0f) * w.m_inverseRadius;
    EXPECT_NEAR(target, w.m_rotationVelocity + w.m_rotationAcceleration * dt, 1e-2f);
    w.m_absEnabled = 0;
    w.CalcReactionAccelerations(step);
    EXPECT_EQ(0u, w.m_absActive);
    EXPECT_LT(w.m_rotationVelocity + w.m_rotationAcceleration * dt, target);

    // Traction control: a wheel being spun up past the peak slip (times the multiplier) is cut back.
    w.m_brakeDemand = 0.0f;
    w.m_rotationVelocity = rolling;
    // CalculateAccelerations takes this value as its input and cuts it in place, which is why it
    // is written again before the run with the control off.
    w.m_rotationAcceleration = 5000.0f;
    w.m_tcsEnabled = 1;
    w.m_tcsSlipMul = 1.0f;
    w.CalculateAccelerations(step);
    EXPECT_EQ(1u, w.m_tcsActive);
    const float limit = speed / (1.0f - w.GetPeakSlipRatio()) * w.m_inverseRadius;
    EXPECT_LE(w.m_rotationVelocity + w.m_rotationAcceleration * dt, limit);
    EXPECT_LT(w.m_rotationAcceleration, 5000.0f);
    w.m_tcsEnabled = 0;
    w.m_rotationAcceleration = 5000.0f;
    w.CalculateAccelerations(step);
    EXPECT_EQ(0u, w.m_tcsActive);
    EXPECT_EQ(5000.0f, w.m_rotationAcceleration);
}
