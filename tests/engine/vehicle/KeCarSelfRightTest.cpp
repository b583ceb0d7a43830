/*
 * Checks the helper that rolls or pitches a stranded car back onto its wheels. Each test places
 * the car in a tipped pose and calls UpdateVelocity for a short time through Run. Only the
 * velocity changes, since nothing integrates the pose, so the car stays tipped while its spin
 * builds up and can be read along its own axes.
 */
#include "engine/vehicle/KeCarSelfRight.h"

#include <cmath>

#include <gtest/gtest.h>

#include "engine/vehicle/KeCar.h"

namespace
{
const float k_PI = 3.14159265f;

// A car frame whose up axis has the given world height, tipped about its forward
// axis (roll) or, with pitch set, about its side axis.
KeMatrix4 Tipped(float upY, bool pitch, bool rollLeft = false)
{
    // The up axis height is the cosine of the tilt: 0.052 gives 87.0 degrees and 0.049 gives 87.2.
    const float angle = std::acos(upY) * (rollLeft ? -1.0f : 1.0f);
    return pitch ? KeMatrix4::RotationX(angle) : KeMatrix4::RotationZ(angle);
}

struct SelfRightFixture : ::testing::Test
{
    KeCar car;
    KeCarSelfRight* selfRight = nullptr;
    void SetUp() override
    {
        ASSERT_EQ(1u, car.OnCreate());
        selfRight = new KeCarSelfRight(car);
        selfRight->m_setup.m_bEnabled = 1;
    }
    void TearDown() override { delete selfRight; }
    void Run(float seconds, float dt = 0.01f)
    {
        const KePhysicsTimeStep step(dt, 1.0f / dt);
        for (float t = 0.0f; t < seconds - 1e-6f; t += dt) selfRight->UpdateVelocity(step);
    }
};
}

TEST_F(SelfRightFixture, CarOnItsRoofRollsAtPiRadiansPerSecondAfterFiftyMilliseconds)
{
    car.SetWorldTransform(KeMatrix4::RotationZ(k_PI));
    ASSERT_NEAR(-1.0f, car.m_frame.r[1].y, 1e-6f);
    // The spin grows by 20 pi rad/s each second, so 0.04 s gives 0.8 pi, about 2.51, and pi is
    // reached at 0.05 s.
    Run(0.04f);
    const float rollAt40 = std::fabs(car.m_velocity.m_angular.Dot3(car.m_frame.r[2]));
    EXPECT_NEAR(0.04f * 20.0f * k_PI, rollAt40, 1e-4f);
    Run(0.01f);
    EXPECT_NEAR(k_PI, std::fabs(car.m_velocity.m_angular.Dot3(car.m_frame.r[2])), 1e-5f);
    // Running on shows that pi is a ceiling and not just a value passed on the way up.
    Run(0.1f);
    EXPECT_NEAR(k_PI, std::fabs(car.m_velocity.m_angular.Dot3(car.m_frame.r[2])), 1e-5f);
    EXPECT_NEAR(0.0f, car.m_velocity.m_angular.Dot3(car.m_frame.r[0]), 1e-5f);
}

TEST_F(SelfRightFixture, OnlyAStillCarFarEnoughOverIsTurned)
{
    struct Case
    {
        const char* name;
        float upY;
        bool pitch;
        float speed;
        bool turned;
    };
    // The first two rows bracket the tilt limit, which lies between heights of 0.049 and 0.052.
    // The last row is as far over as possible, but 1 m/s of sliding is enough to leave the car
    // alone.
    const Case cases[] = {
        {"leaning at 87 degrees", 0.052f, false, 0.0f, false},
        {"just past", 0.049f, false, 0.0f, true},
        {"on its nose", -0.02f, true, 0.0f, true},
        {"sliding on its roof", -1.0f, false, 1.0f, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        car.Reset();
        car.SetWorldTransform(Tipped(c.upY, c.pitch));
        car.m_velocity.m_angular = KeVector4();
        car.m_velocity.m_linear = KeVector4(c.speed, 0.0f, 0.0f, 0.0f);
        Run(0.01f);
        // A pitched car is turned about its side axis, a rolled one about its forward axis. One
        // 0.01 s step on the roof adds about 0.63 rad/s, so 0.1 separates turned from untouched
        // clearly.
        const KeVector4 axis = c.pitch ? car.m_frame.r[0] : car.m_frame.r[2];
        EXPECT_EQ(c.turned, std::fabs(car.m_velocity.m_angular.Dot3(axis)) > 0.1f);
    }
}

TEST_F(SelfRightFixture, AnExistingFastRollIsCarriedOnNotReversed)
{
    car.SetWorldTransform(KeMatrix4::RotationZ(k_PI));
    const KeVector4 z = car.m_frame.r[2];
    // The own target would be -pi (X points along world -... with X.Y = 0: spin = -pi);
    // a roll of +2 rad/s the other way is driven on to +pi.
    car.m_velocity.m_angular = z * 2.0f;
    // From 2 rad/s up to pi takes about 0.02 s at the usual rate, so 0.1 s also shows that the
    // spin then holds.
    Run(0.1f);
    EXPECT_NEAR(k_PI, car.m_velocity.m_angular.Dot3(z), 1e-5f);
}
