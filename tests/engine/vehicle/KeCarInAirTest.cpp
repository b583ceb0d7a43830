/*
 * Tests the helper that tracks how long the car has been on the ground or in the air and turns the
 * body in flight. Wheel contacts and velocities are written into a car that has no physics world.
 * OnPostWheelApplyForces is called for the contact count, the timers and the ground normal, and
 * ApplyOrientate is called alone to look at the turning by itself.
 */
#include "engine/vehicle/KeCarInAir.h"

#include <cmath>

#include <gtest/gtest.h>

#include "engine/vehicle/KeCar.h"

namespace
{
const float k_PI = 3.14159265f;

struct InAirFixture : ::testing::Test
{
    KeCar car;
    KeCarInAir* inAir = nullptr;
    void SetUp() override
    {
        ASSERT_EQ(1u, car.OnCreate());
        inAir = new KeCarInAir(car);
        inAir->Reset();
    }
    void TearDown() override { delete inAir; }
};
}

TEST_F(InAirFixture, ResetStateAndGroundTrackingWithOneRearWheelDown)
{
    // Reset describes a car long settled on its wheels, so a new car does not begin as airborne.
    EXPECT_EQ(4u, inAir->m_wheelsOnGround);
    EXPECT_FLOAT_EQ(100.0f, inAir->m_groundTime);
    KeCarWheel& w = car.m_wheels[2];
    w.m_contactFlags = 1;
    w.m_load = 1000.0f;
    // Row 1 of the contact frame is the surface normal, here pointing along world X. The ground
    // normal comes out halfway between it and straight up, which makes x and y both the square
    // root of 0.5.
    w.m_contactFrame.r[1] = KeVector4(1.0f, 0.0f, 0.0f, 0.0f);
    car.m_wheels[3].m_contactFlags = 1;   // touching with no load does not count
    inAir->OnPostWheelApplyForces(KePhysicsTimeStep(0.01f, 100.0f));
    EXPECT_EQ(1u, inAir->m_wheelsOnGround);
    EXPECT_EQ(0u, inAir->m_frontWheelContact);
    EXPECT_EQ(0.0f, inAir->m_airTime);
    const float h = std::sqrt(0.5f);
    EXPECT_NEAR(h, inAir->m_groundNormal.x, 1e-6f);
    EXPECT_NEAR(h, inAir->m_groundNormal.y, 1e-6f);
}

TEST_F(InAirFixture, ProductSetupOnlyScalesTheRearWingInTheAir)
{
    KeCarInAirSetup& s = inAir->m_setup;
    s.m_bAftertouchEnabled = 0;
    s.m_fExtraDownForceScale = 0.0f;
    // No wheel has contact here, so one step is enough to count as airborne: the ground time falls
    // from 100 to 0 at once. The sideways and upward motion would show up any force the helper
    // still added.
    car.m_velocity.m_linear = KeVector4(5.0f, 2.0f, 20.0f, 0.0f);
    car.ClearForces();
    inAir->OnPostWheelApplyForces(KePhysicsTimeStep(0.01f, 100.0f));
    EXPECT_FLOAT_EQ(0.01f, inAir->m_airTime);
    EXPECT_EQ(0.0f, inAir->m_groundTime);
    EXPECT_FLOAT_EQ(0.6f, car.m_aerodynamics.m_rearOffsetScale);
    EXPECT_EQ(KeVector4(), car.m_force);
}

TEST_F(InAirFixture, ReorientationTakesTheShorterWayRound)
{
    // Travel 170 degrees away from the nose, either side: the car turns by 170
    // degrees the near way, never 190 the far way.
    KeCarInAirSetup& s = inAir->m_setup;
    s.m_bOrientToVelocity = 1;
    s.m_bOrientToGround = 0;
    // No ease-in, a gain of 1 and a high rate limit take away all shaping, so the spin in rad/s
    // equals the angle left to turn: 170 degrees gives 2.967.
    s.m_fOrientEaseInTime = 0.0f;
    s.m_fOrientRateGain = 1.0f;
    s.m_fOrientMaxRate = 100.0f;
    for (float sign : {1.0f, -1.0f})
    {
        SCOPED_TRACE(sign);
        const float a = sign * 170.0f * k_PI / 180.0f;
        const KeVector4 d(std::sin(a), 0.0f, std::cos(a), 0.0f);
        car.m_velocity.m_linear = d * 20.0f;
        car.m_velocity.m_angular = KeVector4();
        inAir->m_airTime = 1.0f;
        inAir->ApplyOrientate(0.01f);
        const KeVector4 w = car.m_velocity.m_angular;
        // Nose cross travel direction is the axis of the short turn: up for +170 degrees, down for
        // -170. The length check rules out 190 degrees and the dot product rules out the wrong
        // side.
        const KeVector4 nearAxis = KeVector4(0.0f, 0.0f, 1.0f, 0.0f).Cross3(d).Normalised3();
        EXPECT_NEAR(170.0f * k_PI / 180.0f, w.Length3(), 1e-3f);
        EXPECT_GT(w.Dot3(nearAxis), 0.0f);
    }
}

TEST_F(InAirFixture, BothOrientationFlagsOffLeaveTheSpinAlone)
{
    // The flags are not set here, so this also depends on both being off by default. Travel
    // straight to the side gives the helper a reason to turn the car if either were on.
    inAir->m_airTime = 1.0f;
    car.m_velocity.m_linear = KeVector4(10.0f, 0.0f, 0.0f, 0.0f);
    car.m_velocity.m_angular = KeVector4(0.1f, 0.2f, 0.3f, 0.0f);
    inAir->ApplyOrientate(0.01f);
    EXPECT_EQ(KeVector4(0.1f, 0.2f, 0.3f, 0.0f), car.m_velocity.m_angular);
}
