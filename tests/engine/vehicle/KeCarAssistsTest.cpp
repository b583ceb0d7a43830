// The four assists together on the product car, in the physics world: a handbrake
// turn at speed starts a drift, and nothing in the car goes non-finite.

#include <cmath>

#include <gtest/gtest.h>

#include "engine/vehicle/KeCar.h"
#include "engine/vehicle/KeCarDriftHelper.h"
#include "engine/vehicle/KeCarInAir.h"
#include "engine/vehicle/KeCarInputLayer.h"
#include "engine/vehicle/KeCarSelfRight.h"
#include "engine/vehicle/KeCarTestScene.h"

namespace
{
// The product's drift tuning (what the product setup writes at start-up).
void SetProductDrift(KeCarDriftHelperSetup& d)
{
    d.m_bYawUsingImpulses = 1;
    d.m_bYawWithContactNormal = 0;
    d.m_bSelfRestoreOnlyStraighten = 1;
    d.m_fSelfRestoreMaxAngle = 15.0f;
    d.m_fSelfRestoreAccel = 1.25f;
    d.m_fSteerInMaxAngle = 50.0f;
    d.m_fSteerInAccel = 2.0f;
    d.m_fCounterSteerFadeInAngle = 0.0f;
    d.m_fCounterSteerAccel = 6.0f;
    d.m_fCounterSteerSlowMul = 1.0f;
    d.m_fMaxYaw = 0.0f;
    d.m_fSteerStiffness = 100.0f;
    d.m_bUseRealSideForces = 1;
    d.m_bUseRealSteerInForces = 1;
    d.m_fActiveFwdFrictionMul = 1.0f;
    d.m_fActiveFwdFrictionMulNoAccel = 1.0f;
    d.m_fAngleForFwdActiveMulDegs = 25.0f;
    d.m_fActiveSideFrictionMul = 1.4f;
    d.m_fActiveSideFrictionMulNoAccel = 1.4f;
    d.m_fAngleForSideActiveMulDegs = 55.0f;
    d.m_bAllowSpeedMaintain = 0;
    d.m_fSpeedMaintainAccel = 0.6f;
    d.m_fSpeedMaintainNoAccel = 0.0f;
    d.m_fSpeedMaxForceMul = 1.0f;
    d.m_fMinSpeedMPH = 20.0f;
    // Both skid angles are 0, which leaves the decision to the slip angles below. Starting at 15
    // degrees but holding down to 5 keeps a slide from flickering on and off around one threshold.
    d.m_fStartSlideSkidAngleDegs = 0.0f;
    d.m_fHoldSlideSkidAngleDegs = 0.0f;
    d.m_fStartSlideSlipAngleDegs = 15.0f;
    d.m_fHoldSlideSlipAngleDegs = 5.0f;
    d.m_bUseDigitalSteer = 0;
    d.m_bBrakeAccelHoldStart = 0;
}
}

TEST(KeCarAssists, HandbrakeTurnStartsADriftAndStaysFinite)
{
    KeCarTestScene scene;
    ASSERT_EQ(1u, scene.Create(1000.0f, 20.0f));
    KeCar* car = scene.AddCar(KeCarTestScene::PRESET_KESTAVUVAZ2, 0.0f, -300.0f);
    ASSERT_NE(nullptr, car);
    // The layer and the helpers hold on to the car, which the scene provides. They are declared
    // after the scene, so they are destroyed before it.
    KeCarInputLayer input(*car);
    KeCarDriftHelper drift(*car);
    SetProductDrift(drift.m_setup);
    KeCarSelfRight selfRight(*car);
    KeCarInAir inAir(*car);
    // With these two off, the in-air helper adds no force to an airborne car, so it cannot shape
    // the outcome of the turn.
    inAir.m_setup.m_bAftertouchEnabled = 0;
    inAir.m_setup.m_fExtraDownForceScale = 0.0f;
    car->Reset();
    car->m_automaticGears = 1;
    car->SetSpeedMph(60.0f);

    float activeSeconds = 0.0f, largestSkid = 0.0f;
    // Four seconds at 60 frames per second: 0.5 s straight at full throttle, then full steer for 1
    // s with the handbrake on for its first half, then 2.5 s with the wheel centred and 0.6
    // throttle.
    for (int frame = 0; frame < 240; ++frame)
    {
        const bool turning = frame >= 30;
        input.m_fAccelInput = turning ? 0.6f : 1.0f;
        input.m_fHandbrakeInput = (frame >= 30 && frame < 60) ? 1.0f : 0.0f;
        input.m_fSteerInput = (turning && frame < 90) ? 1.0f : 0.0f;
        // Raw inputs go in before Update and the shaped values are copied out after it. Copying
        // first would drive the car with the previous frame's values.
        input.Update(1.0f / 60.0f);
        car->m_throttleInput = input.m_fAccel;
        car->m_brakeInput = input.m_fBrake;
        car->m_handbrakeInput = input.m_fHandbrake;
        // Self-steer comes on top of the driver's steer, so the sum can pass full lock: 0.9 plus
        // 0.3 is cut to 1.
        car->m_steerInput = std::fmin(input.m_fSteer + input.m_fSelfSteer, 1.0f);
        // The drift helper gets the steering travel, not m_fSteer, which the layer has already
        // narrowed for speed.
        drift.m_fSteerInput = input.m_fSteerPosition;
        drift.m_fAccelInput = input.m_fAccel;
        drift.m_fHandbrakeInput = input.m_fHandbrake;
        // Nothing in this loop calls the drift helper's own update, so the test relies on the step
        // reaching it through the car.
        scene.Step(1);
        // Stops at the first bad frame, so the message names where the state broke rather than a
        // later consequence.
        ASSERT_TRUE(car->HasFiniteState()) << "frame " << frame;
        if (drift.IsActive()) activeSeconds += 1.0f / 60.0f;
        largestSkid = std::fmax(largestSkid, std::fabs(drift.m_fSkidAngle));
    }
    // Seven active frames (0.117 s) are enough, and they need not follow one another.
    EXPECT_GT(activeSeconds, 0.1f);
    EXPECT_GT(largestSkid, 5.0f);
    EXPECT_EQ(4u, inAir.m_wheelsOnGround);
    EXPECT_GT(car->m_frame.r[1].y, 0.9f);   // still on its wheels
}
