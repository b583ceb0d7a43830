#include "engine/vehicle/KeCar.h"

#include <algorithm>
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
    // Racing tyres on a flat dry surface: well over 1 g, short of 3 g.
    EXPECT_GT(result.m_corneringG, 1.2f);
    EXPECT_LT(result.m_corneringG, 3.0f);
}

TEST(KeCar, FullSteerGivesTheAckermannWheelAngles)
{
    struct Case
    {
        KeCarTestScene::ePreset preset;
        float steer;
        float frontLeft, frontRight;   // degrees
    };
    const Case cases[] = {
        {KeCarTestScene::PRESET_DEFAULT, 1.0f, 12.702f, 11.413f},
        {KeCarTestScene::PRESET_DEFAULT, -1.0f, -11.413f, -12.702f},
        {KeCarTestScene::PRESET_RALLY, 1.0f, 40.119f, 28.120f},
        {KeCarTestScene::PRESET_RALLY, -1.0f, -28.120f, -40.119f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(KeCarTestScene::GetPresetName(c.preset));
        SCOPED_TRACE(c.steer);
        KeCar car;
        KeCarTestScene::ApplyPreset(c.preset, car.m_setup);
        ASSERT_EQ(1u, car.OnCreate());
        car.m_steerInput = c.steer;
        car.ApplyControls();
        EXPECT_NEAR(c.frontLeft, car.m_wheels[0].m_steerAngle, 0.002f);
        EXPECT_NEAR(c.frontRight, car.m_wheels[1].m_steerAngle, 0.002f);
        EXPECT_NEAR(-c.steer * car.m_setup.m_maxSteerAngle * 3.14159265f / 180.0f, car.m_steerAngle, 1e-6f);
    }
}

TEST(KeCar, ZeroSteerLeavesOnlyTheTangentFloor)
{
    KeCar car;
    ASSERT_EQ(1u, car.OnCreate());
    car.ApplyControls();
    EXPECT_NEAR(-5.7e-5f, car.m_wheels[0].m_steerAngle, 1e-6f);
    EXPECT_NEAR(-5.7e-5f, car.m_wheels[1].m_steerAngle, 1e-6f);
}

TEST(KeCar, PlacedCarRestsOnItsWheels)
{
    // Placed at its rest height on flat ground, a car must neither drop onto
    // nor spring off its suspension: every wheel keeps touching, the body
    // keeps its height and the car stays still.
    struct Case
    {
        const char* name;
        KeCarTestScene::ePreset preset;
        float suspensionLength;   // m; 0 keeps the preset's
    };
    const Case cases[] = {
        {"default", KeCarTestScene::PRESET_DEFAULT, 0.0f},
        {"rally", KeCarTestScene::PRESET_RALLY, 0.0f},
        {"kestavuvaz2", KeCarTestScene::PRESET_KESTAVUVAZ2, 0.0f},
        {"default, long suspension", KeCarTestScene::PRESET_DEFAULT, 0.25f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        KeCarTestScene scene;
        ASSERT_EQ(1u, scene.Create(200.0f, 20.0f));
        KeCar* car = scene.AddCar(c.preset, 5.0f, 5.0f);
        ASSERT_NE(nullptr, car);
        if (c.suspensionLength > 0.0f)
        {
            for (KeCarSuspensionSetup& s : car->m_setup.m_suspensions) s.m_length = c.suspensionLength;
            ASSERT_EQ(1u, car->UpdateSetup());
            car->ValidatePositionAndReset(KeCarTestScene::k_GROUND_TYPE, 5.0f);
        }
        const float placed = car->GetWorldTransform().r[3].y;
        EXPECT_NEAR(car->m_restHeight, placed, 1e-4f);
        // The rest height gives every corner a quarter of the weight; a car
        // whose centre of mass is off the middle settles from there within
        // its first second and then stays.
        unsigned int airborneSteps = 0;
        float settled = 0.0f, worstHeight = 0.0f, worstSpeed = 0.0f;
        for (int step = 0; step < 240; ++step)
        {
            scene.Step(1);
            for (const KeCarWheel& w : car->m_wheels) airborneSteps += w.InContact() ? 0u : 1u;
            const float y = car->GetWorldTransform().r[3].y;
            if (step == 60) settled = y;
            if (step < 60) continue;
            worstHeight = std::max(worstHeight, std::fabs(y - settled));
            worstSpeed = std::max(worstSpeed, car->m_velocity.m_linear.Length3());
        }
        EXPECT_EQ(0u, airborneSteps) << "wheel-steps without ground contact";
        EXPECT_NEAR(placed, settled, 0.02f);
        EXPECT_LT(worstHeight, 0.001f);
        EXPECT_LT(worstSpeed, 0.01f);
    }
}

TEST(KeCar, PartThrottleLaunchesAndFullThrottleKeepsItsPace)
{
    // The rally car from rest in automatic: at part throttle the launch
    // clutch must take up the drive, and full throttle must reach 60 mph as
    // quickly as it always has (4.7 s).
    struct Case
    {
        float throttle;
        float movesWithin;       // s until the car is under way (1 m/s), 0 to skip
        float gripsWithin;       // s until the clutch stops slipping, 0 to skip
        float sixtyMphWithin;    // s, 0 to skip
    };
    const Case cases[] = {
        {0.2f, 3.0f, 0.0f, 0.0f},
        {0.35f, 0.0f, 5.0f, 0.0f},
        {1.0f, 0.0f, 0.0f, 4.7f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.throttle);
        KeCarTestScene scene;
        ASSERT_EQ(1u, scene.Create(4000.0f, 20.0f));
        KeCar* car = scene.AddCar(KeCarTestScene::PRESET_RALLY, 0.0f, -1900.0f);
        ASSERT_NE(nullptr, car);
        car->m_automaticGears = 1;
        scene.Step(30);
        car->m_throttleInput = c.throttle;
        float movedAt = -1.0f, grippedAt = -1.0f, sixtyAt = -1.0f;
        for (int step = 1; step <= 10 * 60; ++step)
        {
            scene.Step(1);
            const float t = (float)step / 60.0f;
            if (movedAt < 0.0f && car->GetForwardSpeed() > 1.0f) movedAt = t;
            if (grippedAt < 0.0f && movedAt >= 0.0f && !car->m_driveline.GetClutch().m_slipping) grippedAt = t;
            if (sixtyAt < 0.0f && car->GetForwardSpeed() * k_MS_TO_MPH >= 60.0f) sixtyAt = t;
        }
        if (c.movesWithin > 0.0f)
        {
            EXPECT_GE(movedAt, 0.0f);
            EXPECT_LE(movedAt, c.movesWithin);
        }
        if (c.gripsWithin > 0.0f)
        {
            EXPECT_GE(grippedAt, 0.0f);
            EXPECT_LE(grippedAt, c.gripsWithin);
        }
        if (c.sixtyMphWithin > 0.0f)
        {
            EXPECT_NEAR(c.sixtyMphWithin, sixtyAt, 0.05f * c.sixtyMphWithin);
        }
    }
}

TEST(KeCar, StraightFullThrottleLaunchStaysOnLine)
{
    // From rest to 100 km/h at full throttle, steering 0: the setups are
    // mirror images left to right, so the car must keep its heading and
    // each axle's left and right tyres must push with mirrored lateral
    // forces (their cambers alone make a steady pair of opposed thrusts).
    const KeCarTestScene::ePreset presets[] = {KeCarTestScene::PRESET_RALLY, KeCarTestScene::PRESET_KESTAVUVAZ2};
    for (KeCarTestScene::ePreset preset : presets)
    {
        SCOPED_TRACE(KeCarTestScene::GetPresetName(preset));
        KeCarTestScene scene;
        ASSERT_EQ(1u, scene.Create(4000.0f, 20.0f));
        KeCar* car = scene.AddCar(preset, 0.0f, -1900.0f);
        ASSERT_NE(nullptr, car);
        car->m_automaticGears = 1;
        scene.Step(30);
        const KeVector4 start = car->GetWorldTransform().r[2];
        car->m_throttleInput = 1.0f;
        float worstHeading = 0.0f, worstMismatch = 0.0f, strongest = 0.0f;
        int step = 0;
        for (; step < 20 * 60 && car->GetForwardSpeed() < 100.0f / 3.6f; ++step)
        {
            scene.Step(1);
            const KeVector4 forward = car->GetWorldTransform().r[2];
            const float turned = std::atan2(start.Cross3(forward).y, start.Dot3(forward)) * 180.0f / 3.14159265f;
            worstHeading = std::max(worstHeading, std::fabs(turned));
            for (int axle = 0; axle < 2; ++axle)
            {
                const float left = car->m_wheels[2 * axle].m_tyreOutput.m_lateralForce;
                const float right = car->m_wheels[2 * axle + 1].m_tyreOutput.m_lateralForce;
                worstMismatch = std::max(worstMismatch, std::fabs(left + right));
                strongest = std::max(strongest, std::max(std::fabs(left), std::fabs(right)));
            }
        }
        ASSERT_LT(step, 20 * 60) << "reaches 100 km/h";
        EXPECT_LT(worstHeading, 0.1f) << "degrees";
        // Gear changes jolt the body for a step or two; a flipping tyre
        // force differed by its whole size (hundreds of newtons).
        EXPECT_GT(strongest, 100.0f) << "N: the cambers do push";
        EXPECT_LT(worstMismatch, 40.0f) << "N between left and right on an axle";
    }
}

TEST(KeCar, ValidatePositionOverEmptySpaceOnlyResets)
{
    KeCarTestScene scene;
    ASSERT_EQ(1u, scene.Create(200.0f, 20.0f));
    KeCar* car = scene.AddCar(KeCarTestScene::PRESET_RALLY, 0.0f, 0.0f);
    ASSERT_NE(nullptr, car);
    const KeMatrix4 away = KeMatrix4::Translation(KeVector4(1000.0f, 3.0f, 0.0f, 1.0f));
    car->SetWorldTransform(away);
    car->m_velocity.m_linear = KeVector4(3.0f, 0.0f, 0.0f, 0.0f);
    car->m_throttleInput = 1.0f;
    car->ValidatePositionAndReset(KeCarTestScene::k_GROUND_TYPE, 5.0f);
    EXPECT_EQ(away.r[3], car->GetWorldTransform().r[3]);
    EXPECT_EQ(KeVector4(), car->m_velocity.m_linear);
    EXPECT_EQ(0.0f, car->m_throttleInput);
}

TEST(KeCar, RefusesNonFiniteOrMasslessSetups)
{
    struct Case
    {
        const char* name;
        void (*spoil)(KeCarSetup&);
    };
    const Case cases[] = {
        {"NaN mass", [](KeCarSetup& s) { s.m_mass = std::nanf(""); }},
        {"zero mass", [](KeCarSetup& s) { s.m_mass = 0.0f; }},
        {"negative mass", [](KeCarSetup& s) { s.m_mass = -5.0f; }},
        {"infinite centre of mass", [](KeCarSetup& s) { s.m_centreOfMass.y = INFINITY; }},
        {"NaN spring", [](KeCarSetup& s) { s.m_suspensions[2].m_strength = std::nanf(""); }},
        {"NaN torque sample", [](KeCarSetup& s) { s.m_driveline.m_engine.m_torqueCurve.GetSamples()[3] = std::nanf(""); }},
        {"NaN gear ratio", [](KeCarSetup& s) { s.m_driveline.m_gearbox.m_ratios[4] = std::nanf(""); }},
        {"zero wheel radius", [](KeCarSetup& s) { s.m_wheels[1].m_radius = 0.0f; }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        KeCarTestScene scene;
        ASSERT_EQ(1u, scene.Create(200.0f, 20.0f));
        KeCar* car = scene.AddCar(KeCarTestScene::PRESET_RALLY, 0.0f, 0.0f);
        ASSERT_NE(nullptr, car);
        const float mass = car->m_mass;
        c.spoil(car->m_setup);
        EXPECT_EQ(0u, car->UpdateSetup());
        EXPECT_EQ(mass, car->m_mass);
        scene.Step(30);
        EXPECT_TRUE(car->HasFiniteState());
    }
    KeCar fresh;
    fresh.m_setup.m_mass = 0.0f;
    EXPECT_EQ(0u, fresh.OnCreate());
}

TEST(KeCar, AutomaticGearChoiceStaysInsideTheGearTable)
{
    // Neutral, reverse and a gear above a lowered gear count all start the search
    // inside the table; the target is always a real forward gear or one past the top.
    struct Case
    {
        const char* name;
        int gear;
        unsigned int numGears;
        float mph;
    };
    const Case cases[] = {
        {"neutral at speed", -1, 6, 60.0f},
        {"reverse rolling forward", 0, 6, 5.0f},
        {"sixth with three gears", 6, 3, 120.0f},
        {"top gear flat out", 6, 6, 200.0f},
        {"first at rest", 1, 6, 0.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        KeCar car;
        KeCarTestScene::ApplyPreset(KeCarTestScene::PRESET_RALLY, car.m_setup);
        ASSERT_EQ(1u, car.OnCreate());
        car.m_automaticGears = 1;
        car.m_autoReverse = 0;
        car.m_setup.m_driveline.m_gearbox.m_numGears = c.numGears;
        car.GetGearbox().SetGear(c.gear);
        car.m_velocity.m_linear = KeVector4(0.0f, 0.0f, c.mph / k_MS_TO_MPH, 0.0f);
        car.m_throttleInput = 1.0f;
        car.ApplyControls();
        const int target = car.GetGearbox().m_targetGear;
        EXPECT_GE(target, 1);
        EXPECT_LE(target, (int)c.numGears + 1);
        EXPECT_TRUE(std::isfinite(car.m_appliedThrottle));
    }
}

TEST(KeCar, AtRestAutomaticGearsDropToFirst)
{
    KeCar car;
    KeCarTestScene::ApplyPreset(KeCarTestScene::PRESET_RALLY, car.m_setup);
    ASSERT_EQ(1u, car.OnCreate());
    car.m_automaticGears = 1;
    car.GetGearbox().SetGear(4);
    car.ApplyControls();
    EXPECT_EQ(1, car.GetGearbox().m_targetGear);
}

TEST(KeCar, MatchingSpeedPicksReverseOnlyWhenAllowed)
{
    KeCar car;
    KeCarTestScene::ApplyPreset(KeCarTestScene::PRESET_RALLY, car.m_setup);
    ASSERT_EQ(1u, car.OnCreate());
    car.m_velocity.m_linear = KeVector4(0.0f, 0.0f, -5.0f, 0.0f);
    car.SetDriveLineToMatchSpeed(0);
    EXPECT_EQ(1, car.GetGearbox().GetGear());
    car.SetDriveLineToMatchSpeed(1);
    EXPECT_EQ(0, car.GetGearbox().GetGear());
    car.SetSpeedMph(100.0f);
    EXPECT_NEAR(100.0f / k_MS_TO_MPH / 0.328f, car.m_wheels[2].m_rotationVelocity, 1e-3f);
    EXPECT_GE(car.GetGearbox().GetGear(), 3);
}

TEST(KeCar, TwoRunsOfTheSameDriveAreBitIdentical)
{
    KeMatrix4 poses[2];
    float rpm[2];
    for (unsigned int run = 0; run < 2; ++run)
    {
        KeCarTestScene scene;
        ASSERT_EQ(1u, scene.Create(400.0f, 20.0f));
        KeCar* car = scene.AddCar(KeCarTestScene::PRESET_KESTAVUVAZ2, 0.0f, -150.0f);
        ASSERT_NE(nullptr, car);
        car->m_automaticGears = 1;
        car->m_throttleInput = 1.0f;
        car->m_steerInput = 0.3f;
        scene.Step(180);
        poses[run] = car->m_frame;
        rpm[run] = car->GetEngine().m_rotationVelocity;
    }
    EXPECT_EQ(poses[0], poses[1]);
    EXPECT_EQ(rpm[0], rpm[1]);
}
