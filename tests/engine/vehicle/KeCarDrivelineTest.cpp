/*
 * Exercises the driveline parts on their own, without a car. Each test creates the parts it needs
 * and links them through OnCreate, which names the next part towards the wheels, or null where the
 * line ends. Speeds, pedals and inertias are written in by hand, the calculation and integration
 * calls are made in the order a step needs, and the results are compared with values worked out
 * from the setup.
 */
#include "engine/vehicle/KeCarDriveline.h"

#include <cmath>

#include <gtest/gtest.h>

#include "engine/physics/KePhysicsTimeStep.h"

namespace
{
// One rpm is 2 pi / 60 rad/s.
const float k_RPM_TO_RADS = 0.10471971f;
}

TEST(KeCarEngine, StoppedEngineSpinsDownAtHalfItsMaximumPerSecondAndStops)
{
    KeCarEngineSetup setup;
    KeCarEngine engine;
    engine.OnCreate(&setup, nullptr);
    engine.UpdateSetup();
    engine.Reset();
    // About 1937 rad/s, which the default engine setup has to produce.
    const float maxVelocity = 18500.0f * k_RPM_TO_RADS;
    ASSERT_FLOAT_EQ(maxVelocity, engine.m_maxRotationVelocity);
    engine.m_rotationVelocity = 600.0f;
    const float dt = 0.01f;
    const KePhysicsTimeStep step(dt, 1.0f / dt);
    for (int i = 0; i < 50; ++i)
    {
        // CalcForces works out the torque for this step, so it comes before Integrate.
        engine.CalcForces(dt);
        engine.Integrate(step);
    }
    // Half the maximum per second is about 969 rad/s lost each second. After 50 steps (0.5 s) 484
    // are gone, leaving about 116 of the 600.
    EXPECT_NEAR(600.0f - 0.5f * maxVelocity * 0.5f, engine.m_rotationVelocity, 0.05f);
    // The remaining 116 rad/s last only about 0.12 s. The rest of these 2 s shows that the engine
    // stays at exactly 0 and is never driven backwards.
    for (int i = 0; i < 200; ++i)
    {
        engine.CalcForces(dt);
        engine.Integrate(step);
        ASSERT_GE(engine.m_rotationVelocity, 0.0f);
    }
    EXPECT_EQ(0.0f, engine.m_rotationVelocity);
}

TEST(KeCarEngine, StartsAfterTheDelayAndRevLimiterCutsThrottle)
{
    KeCarEngineSetup setup;
    KeCarEngine engine;
    engine.OnCreate(&setup, nullptr);
    engine.UpdateSetup();
    engine.StartEngine(0.1f);
    // Nine steps make 0.09 s, short of the 0.1 s delay. The next step is 0.011 rather than 0.01,
    // so the start does not hang on how ten rounded additions compare with 0.1.
    for (int i = 0; i < 9; ++i) engine.CalcForces(0.01f);
    EXPECT_EQ(0u, engine.m_running);
    engine.CalcForces(0.011f);
    EXPECT_EQ(1u, engine.m_running);
    engine.StartEngine(5.0f);   // no effect while running
    EXPECT_FLOAT_EQ(0.5f, engine.m_startTimer);

    // No train inertia is calculated in this test, so the engine's own inertia is put in. The
    // inverse is a separate field and has to be kept in agreement.
    engine.m_trainInertia = setup.m_inertia;
    engine.m_inverseTrainInertia = 1.0f / setup.m_inertia;
    engine.m_rotationVelocity = engine.m_maxRotationVelocity;
    engine.m_throttle = 1.0f;
    const KePhysicsTimeStep step(0.01f, 100.0f);
    // Integrating at the maximum speed arms the limiter timer. While it runs, the next CalcForces
    // ignores the full throttle.
    engine.Integrate(step);
    EXPECT_FLOAT_EQ(setup.m_revLimiterTime, engine.m_revLimiterTimer);
    engine.CalcForces(0.01f);
    EXPECT_LT(engine.m_torque, 0.0f);   // friction only
}

TEST(KeCarClutch, TorqueAboveTheEngagedLimitSlipsAndIsClamped)
{
    KeCarClutchSetup clutchSetup;
    KeCarGearboxSetup gearboxSetup;
    KeCarClutch clutch;
    KeCarGearbox gearbox;
    clutch.OnCreate(&clutchSetup, &gearbox, 8500.0f);
    gearbox.OnCreate(&gearboxSetup, nullptr, 8500.0f);
    clutch.UpdateSetup();
    clutch.Reset();
    clutch.m_pedal = 0.5f;
    clutch.m_autoClutch = 0.0f;
    // The pedal was written directly, so the flag is raised by hand to make the clutch work out
    // its engagement again.
    clutch.m_needsUpdate = 1;
    clutch.m_rotationVelocity = 800.0f;   // engine side far ahead of the gearbox
    const KePhysicsTimeStep step(0.002f, 500.0f);
    clutch.CalculateAccelerations(step);
    EXPECT_FLOAT_EQ(0.5f, clutch.m_engagement);
    EXPECT_EQ(1u, clutch.m_slipping);
    // Half engagement passes half the maximum torque, and the clutch turns that into an
    // acceleration through its train inertia. The gearbox output turns slower than the clutch by
    // the gear ratio, hence the inverse ratio in the check below.
    const float limitAcceleration = 0.5f * clutchSetup.m_maxTorque * clutch.m_inverseTrainInertia;
    EXPECT_NEAR(limitAcceleration * gearbox.m_inverseRatio, gearbox.m_rotationAcceleration,
                1e-3f * std::fabs(limitAcceleration));
}

TEST(KeCarClutch, OpenClutchStopsVelocitiesSpreadingToTheEngine)
{
    KeCarEngineSetup engineSetup;
    KeCarClutchSetup clutchSetup;
    KeCarGearboxSetup gearboxSetup;
    KeCarEngine engine;
    KeCarClutch clutch;
    KeCarGearbox gearbox;
    engine.OnCreate(&engineSetup, &clutch);
    clutch.OnCreate(&clutchSetup, &gearbox, 8500.0f);
    gearbox.OnCreate(&gearboxSetup, nullptr, 8500.0f);
    engine.UpdateSetup();
    engine.Reset();
    clutch.m_autoClutch = 0.0f;
    // Pedal 1 is fully open and 0 fully closed. The engine is set back to 0 on each pass, so any
    // speed it shows came through the clutch in that pass.
    for (float pedal : {1.0f, 0.0f})
    {
        SCOPED_TRACE(pedal);
        engine.m_rotationVelocity = 0.0f;
        clutch.m_pedal = pedal;
        clutch.m_needsUpdate = 1;
        // The speed travels from the gearbox back up to the engine, so the links made by OnCreate
        // must work in both directions. With the clutch closed, 100 rad/s at the output becomes
        // 100 times the ratio at the engine.
        gearbox.SetRotationVelocity(100.0f, 3);
        EXPECT_FLOAT_EQ(pedal == 1.0f ? 0.0f : 100.0f * gearbox.m_ratio, engine.m_rotationVelocity);
    }
}

TEST(KeCarDifferential, LockingFollowsTheLimitedSlipSetup)
{
    struct Case
    {
        const char* name;
        float throttleLock, offThrottleLock, noLock, maxLock;
        unsigned int type;
        float splitFront;
        float expectedDifference;   // rad/s left between the two outputs after one step
    };
    // The outputs start 10 rad/s apart, and the locking ratio is the share of that removed in one
    // step: 0.5 leaves 5. A difference of 10 is under the no-lock speed of 20, so even full
    // locking does nothing there. The throttle and off-throttle ratios match in each row, so it
    // does not matter which one applies.
    const Case cases[] = {
        {"open axle", 0.0f, 0.0f, 0.0f, 0.0f, 1, 0.0f, 10.0f},
        {"fully locked 2-way", 1.0f, 1.0f, 0.0f, 0.0f, 1, 0.0f, 0.0f},
        {"half locked", 0.5f, 0.5f, 0.0f, 0.0f, 1, 0.0f, 5.0f},
        {"below the no-lock speed", 1.0f, 1.0f, 20.0f, 30.0f, 1, 0.0f, 10.0f},
        {"centre with front share 0", 1.0f, 1.0f, 0.0f, 0.0f, 0, 0.0f, 10.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        KeCarDifferentialSetup setup;
        setup.m_type = c.type;
        setup.m_frontShare = c.splitFront;
        setup.m_finalDriveRatio = 1.0f;
        setup.m_throttleLockingRatio = c.throttleLock;
        setup.m_offThrottleLockingRatio = c.offThrottleLock;
        setup.m_speedDifferenceForNoLock = c.noLock;
        setup.m_speedDifferenceForMaxLock = c.maxLock;
        KeCarDifferential differential("Differential");
        KeCarDrivelineComponent left("Left"), right("Right");
        differential.OnCreate(&setup, &left, &right);
        differential.UpdateSetup();
        differential.Reset();
        left.m_rotationVelocity = 10.0f;
        right.m_rotationVelocity = 0.0f;
        // The accelerations need the train inertias, and no car is here to calculate them.
        differential.CalculateTrainInertias();
        const KePhysicsTimeStep step(0.01f, 100.0f);
        differential.CalculateAccelerations(step);
        // Neither output is integrated by the test itself, so the differential has to carry the
        // new speeds to them.
        differential.Integrate(step);
        EXPECT_NEAR(c.expectedDifference, left.m_rotationVelocity - right.m_rotationVelocity, 1e-3f);
    }
}

TEST(KeCarDriveline, TrainInertiaOfAnEmptyTrainIsCapped)
{
    KeCarDrivelineComponent node("Node");
    node.m_inertia = 0.0f;
    node.CalculateTrainInertias();
    EXPECT_EQ(0.0f, node.m_trainInertia);
    // The inverse of zero inertia would be infinite; the cap keeps later products of torque and
    // inverse inertia finite.
    EXPECT_EQ(1e7f, node.m_inverseTrainInertia);
}
