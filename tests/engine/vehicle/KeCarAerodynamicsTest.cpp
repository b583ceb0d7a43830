/*
 * Checks the aerodynamic forces on a car that is created but never stepped in a physics world.
 * Drive sets a velocity and runs the force pass once; the tests then read the chassis force and
 * the two wing forces left in m_aerodynamics. Only zeroes and signs are compared, so the
 * expectations do not depend on how strong the tuned forces are.
 */
#include "engine/vehicle/KeCarAerodynamics.h"

#include <gtest/gtest.h>

#include "engine/vehicle/KeCar.h"

namespace
{
struct AeroFixture : ::testing::Test
{
    KeCar car;
    void SetUp() override { ASSERT_EQ(1u, car.OnCreate()); }
    // Spin and accumulated forces are cleared first, so the result depends on the given linear
    // velocity alone and a loop can call this repeatedly.
    void Drive(const KeVector4& velocity)
    {
        car.m_velocity.m_linear = velocity;
        car.m_velocity.m_angular = KeVector4();
        car.ClearForces();
        car.m_aerodynamics.ApplyForces();
    }
};
}

TEST_F(AeroFixture, AtRestNothingActs)
{
    Drive(KeVector4());
    EXPECT_EQ(KeVector4(), car.m_aerodynamics.m_chassisForce);
    EXPECT_EQ(KeVector4(), car.m_aerodynamics.m_wingForce[0]);
    EXPECT_EQ(KeVector4(), car.m_aerodynamics.m_wingForce[1]);
}

TEST_F(AeroFixture, ChassisDragOpposesTheMotionInEveryDirection)
{
    const KeVector4 velocities[] = {{0, 0, 30, 0}, {0, 0, -15, 0}, {12, 0, 0, 0}, {-12, 0, 5, 0}, {3, -4, -20, 0}};
    for (const KeVector4& v : velocities)
    {
        SCOPED_TRACE(v.z);
        SCOPED_TRACE(v.x);
        Drive(v);
        const KeVector4& f = car.m_aerodynamics.m_chassisForce;
        EXPECT_LT(f.Dot3(v), 0.0f);
        // Stricter than the dot product above, which could be negative while one component still
        // pushed along the motion. Axes without velocity are skipped, since their product is 0 and
        // would fail the comparison.
        for (unsigned int axis = 0; axis < 3; ++axis)
        {
            if (v[axis] != 0.0f)
            {
                EXPECT_LT(f[axis] * v[axis], 0.0f) << "axis " << axis;
            }
        }
    }
}

TEST_F(AeroFixture, WingsPressDownAndDragWhenDrivingForward)
{
    Drive(KeVector4(0.0f, 0.0f, 40.0f, 0.0f));
    const KeVector4 total = car.m_aerodynamics.m_wingForce[0] + car.m_aerodynamics.m_wingForce[1];
    EXPECT_LT(total.y, 0.0f);
    EXPECT_LT(total.z, 0.0f);
}

TEST_F(AeroFixture, DisabledWingAddsNothing)
{
    // Written after OnCreate with no UpdateSetup, so ApplyForces has to read the switch from the
    // setup when it runs.
    car.m_setup.m_aerodynamics.m_rearWing.m_enabled = 0;
    Drive(KeVector4(0.0f, 0.0f, 40.0f, 0.0f));
    EXPECT_EQ(KeVector4(), car.m_aerodynamics.m_wingForce[1]);
    EXPECT_NE(KeVector4(), car.m_aerodynamics.m_wingForce[0]);
}
