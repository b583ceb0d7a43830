/*
 * Checks when a rear slide counts as active and what an active slide does to the car. There is no
 * physics world: Pose writes speed, wheel load, spin and slip straight into the car, and the
 * helper is then called directly. UpdateCanBeActive judges that pose together with m_fActiveTime,
 * while OnPostWheelApplyForces also changes the wheels' side grip and keeps the active and
 * inactive times.
 */
#include "engine/vehicle/KeCarDriftHelper.h"

#include <gtest/gtest.h>

#include "engine/vehicle/KeCar.h"
#include "engine/vehicle/KeCarPresets.h"

namespace
{
const float k_MS_TO_MPH = 2.2367573f;
const float k_DEG = 3.14159265f / 180.0f;

struct DriftFixture : ::testing::Test
{
    KeCar car;
    // A pointer, because the helper is built only after the car has its preset and has been
    // created.
    KeCarDriftHelper* drift = nullptr;
    void SetUp() override
    {
        KeCarPresets::SetBaseAsRallyCar(car.m_setup);
        ASSERT_EQ(1u, car.OnCreate());
        drift = new KeCarDriftHelper(car);
        // The product's activation: rear slip angle, 15 degrees to start, 5 to hold, above 20 mph.
        KeCarDriftHelperSetup& s = drift->m_setup;
        s.m_fMinSpeedMPH = 20.0f;
        s.m_fStartSlideSkidAngleDegs = 0.0f;
        s.m_fHoldSlideSkidAngleDegs = 0.0f;
        s.m_fStartSlideSlipAngleDegs = 15.0f;
        s.m_fHoldSlideSlipAngleDegs = 5.0f;
        s.m_bBrakeAccelHoldStart = 0;
        drift->Reset();
    }
    // Runs before the fixture's members are destroyed, so the helper goes while its car still
    // exists. If SetUp stopped early the pointer is still null, and deleting null does nothing.
    void TearDown() override { delete drift; }
    // Four loaded wheels rolling forward, the car at a speed, the rear wheels at a slip angle.
    void Pose(float mph, float rearSlipDegrees, float spin = 10.0f, unsigned int wheelsDown = 4)
    {
        car.m_velocity.m_linear = KeVector4(0.0f, 0.0f, mph / k_MS_TO_MPH, 0.0f);
        for (unsigned int i = 0; i < 4; ++i)
        {
            KeCarWheel& w = car.m_wheels[i];
            // Wheels are taken down in index order, so wheelsDown = 1 leaves only a front wheel
            // loaded. Wheels 2 and 3 are the rear pair and are the ones given the slip angle.
            w.m_compression = i < wheelsDown ? 0.05f : 0.0f;
            w.m_load = i < wheelsDown ? 2000.0f : 0.0f;
            w.m_rotationVelocity = spin;
            w.m_slipAngle = i >= 2 ? rearSlipDegrees * k_DEG : 0.0f;
        }
    }
};
}

TEST_F(DriftFixture, RearSlipStartsAndHoldsASlideAboveTheMinimumSpeed)
{
    struct Case
    {
        const char* name;
        float mph, slip;
        float activeTime;
        unsigned int wheelsDown;
        float spin;
        unsigned int expected;
    };
    // The cases sit on either side of each threshold. The backwards case reverses only the wheel
    // spin; the car's velocity still points forward at 30 mph.
    const Case cases[] = {
        {"16 degrees at 30 mph starts", 30.0f, 16.0f, 0.0f, 4, 10.0f, 1},
        {"-16 degrees at 30 mph starts", 30.0f, -16.0f, 0.0f, 4, 10.0f, 1},
        {"14 degrees does not start", 30.0f, 14.0f, 0.0f, 4, 10.0f, 0},
        {"16 degrees below 20 mph does not start", 19.0f, 16.0f, 0.0f, 4, 10.0f, 0},
        {"6 degrees holds an active slide", 30.0f, 6.0f, 0.5f, 4, 10.0f, 1},
        {"4 degrees ends it", 30.0f, 4.0f, 0.5f, 4, 10.0f, 0},
        {"one wheel down is never active", 30.0f, 30.0f, 0.5f, 1, 10.0f, 0},
        {"rolling backwards is never active", 30.0f, 30.0f, 0.0f, 4, -10.0f, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        drift->Reset();
        // A non-zero time marks the slide as already running, so the 5 degree hold angle applies
        // instead of the 15 degree start angle. That is why 6 degrees passes with 0.5 s here while
        // 14 degrees fails with 0.
        drift->m_fActiveTime = c.activeTime;
        Pose(c.mph, c.slip, c.spin, c.wheelsDown);
        EXPECT_EQ(c.expected, drift->UpdateCanBeActive());
    }
}

TEST_F(DriftFixture, ActiveSlideRaisesTheSideGripAndTimesItself)
{
    KeCarDriftHelperSetup& s = drift->m_setup;
    s.m_bUseRealSideForces = 1;
    s.m_fActiveSideFrictionMul = 1.4f;
    s.m_fActiveSideFrictionMulNoAccel = 1.4f;
    // At 0, a slip of 20 degrees must already give the whole multiplier. Both multipliers are 1.4,
    // so the throttle does not affect the result.
    s.m_fAngleForSideActiveMulDegs = 0.0f;
    Pose(30.0f, 20.0f);
    const KePhysicsTimeStep step(0.01f, 100.0f);
    drift->OnPostWheelApplyForces(step);
    EXPECT_FLOAT_EQ(0.01f, drift->m_fActiveTime);
    EXPECT_FLOAT_EQ(1.4f, car.m_wheels[0].m_lateralGripFactor);
    // No slip is below the hold angle, so a single step ends the slide: the active time drops to 0
    // and the step's 0.01 s counts as inactive.
    Pose(30.0f, 0.0f);
    drift->OnPostWheelApplyForces(step);
    EXPECT_EQ(0.0f, drift->m_fActiveTime);
    EXPECT_FLOAT_EQ(0.01f, drift->m_fInactiveTime);
}
