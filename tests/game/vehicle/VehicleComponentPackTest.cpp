#include "game/vehicle/VehicleComponentPack.h"

#include "engine/physics/KePhysicsTimeStep.h"
#include "engine/vehicle/KeCar.h"
#include "engine/vehicle/KeCarTestScene.h"
#include "game/vehicle/Vehicle.h"
#include "VehicleTestCar.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
const KePhysicsTimeStep k_STEP(1.0f / 60.0f, 60.0f);

// The test car resting on a flat ground, its game parts in place.
class VehicleComponentPackTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(1u, m_scene.Create(2000.0f, 20.0f));
        ASSERT_EQ(1u, m_vehicle.Create(m_record, m_scene.GetWorld(), KeMatrix4::Translation(KeVector4(0, 1, 0, 1))));
        ASSERT_NE(nullptr, m_vehicle.GetComponents());
        m_scene.Step(60);
    }
    KeCar& Car() { return *m_vehicle.GetCar(); }
    VehicleComponentPack& Parts() { return *m_vehicle.GetComponents(); }
    // Sets the car moving forward at mph and runs one physics step.
    void StepAtMph(float mph)
    {
        Car().SetSpeedMph(mph);
        m_scene.Step(1);
    }

    KeCarTestScene m_scene;
    VehicleDatabase::Car m_record = VehicleTest::MakeCar();
    Vehicle m_vehicle;
};
}  // namespace

TEST(VehicleTurboTest, ChargesFiredTogetherAndDuringABoost)
{
    VehicleTurbo turbo(nullptr, nullptr);
    turbo.m_setup = VehicleTurboSetup();
    turbo.m_setup.m_bAutoTrigger = 0;
    // Without auto trigger collected charges wait for the driver.
    turbo.AddTurbo();
    turbo.AddTurbo();
    turbo.AddTurbo();
    EXPECT_EQ(3u, turbo.GetNumAvailable());
    EXPECT_EQ(0u, turbo.GetLevel());
    turbo.TriggerTurbo();
    EXPECT_FLOAT_EQ(5.25f, turbo.GetBoostTime());
    EXPECT_EQ(3u, turbo.GetLevel());
    EXPECT_EQ(0u, turbo.GetNumAvailable());
    // A charge collected while boosting fires into the running boost.
    turbo.AddTurbo();
    EXPECT_FLOAT_EQ(9.0f, turbo.GetBoostTime());
    EXPECT_EQ(4u, turbo.GetLevel());
    // Firing with nothing held changes nothing; a retry drops held charges.
    turbo.TriggerTurbo();
    EXPECT_FLOAT_EQ(9.0f, turbo.GetBoostTime());
    turbo.m_setup.m_bAutoTrigger = 0;
    turbo.Reset();
    turbo.AddTurbo();
    turbo.Restart();
    EXPECT_EQ(0u, turbo.GetNumAvailable());
}

TEST(VehicleTurboTest, LevelsAboveFiveActAsFive)
{
    for (unsigned int level : {5u, 6u, 9u, 1000u})
    {
        SCOPED_TRACE(level);
        const KeCoreColourF32T<0, 1, 2, 3>& c = VehicleTurbo::GetColour(level);
        EXPECT_FLOAT_EQ(0.866f, c.c[0]);
        EXPECT_FLOAT_EQ(0.58f, c.c[1]);
        EXPECT_FLOAT_EQ(1.05f, VehicleTurbo::GetFrequencyMul(level));
    }
    EXPECT_FLOAT_EQ(1.0f, VehicleTurbo::GetColour(0).c[1]);
    EXPECT_FLOAT_EQ(0.5f, VehicleTurbo::GetColour(1).c[0]);
}

TEST_F(VehicleComponentPackTest, BoostFadesBetweenNinetyFiveAndAHundredPercentOfTopSpeed)
{
    VehicleTurbo& turbo = Parts().m_turbo;
    turbo.m_setup.m_fTopSpeedCapMul = 0.0f;
    const float top = m_vehicle.GetTopSpeedMPH();
    ASSERT_GT(top, 50.0f);
    Car().m_automaticGears = 1;
    // Level 7 pushes as level 5: 6 m/s² × mass at full throttle.
    const float full = 6.0f * Car().m_mass;
    struct Case
    {
        float speedRatio;
        float low, high;   // expected share of the full push
    };
    const Case k_CASES[] = {{0.5f, 0.999f, 1.001f}, {0.975f, 0.3f, 0.7f}, {1.05f, 0.0f, 0.0f}};
    for (const Case& c : k_CASES)
    {
        SCOPED_TRACE(c.speedRatio);
        turbo.Reset();
        turbo.m_setup.m_bAutoTrigger = 1;
        for (unsigned int i = 0; i < 7; ++i)
            turbo.AddTurbo();
        ASSERT_EQ(7u, turbo.GetLevel());
        // The full pedal in this very step, not ramped in by the input layer.
        Parts().m_inputLayer.m_setup.m_fPedalSpeed = 0.0f;
        VehicleTest::Drive(m_vehicle, 1.0f);
        StepAtMph(c.speedRatio * top);
        EXPECT_GE(turbo.GetLastBoostForce(), c.low * full);
        EXPECT_LE(turbo.GetLastBoostForce(), c.high * full);
        EXPECT_FLOAT_EQ(1.05f, turbo.GetLoopPitch());
    }
    // Off the throttle nothing is pushed but the boost still counts down.
    VehicleTest::Drive(m_vehicle, 0.0f);
    const float before = turbo.GetBoostTime();
    StepAtMph(20.0f);
    EXPECT_EQ(0.0f, turbo.GetLastBoostForce());
    EXPECT_LT(turbo.GetBoostTime(), before);
    EXPECT_FLOAT_EQ(0.5f, turbo.GetLoopVolume());
}

TEST(VehicleSlipstreamTest, DragMultiplierByDistanceAhead)
{
    VehicleSlipstream slip(nullptr, nullptr);
    const struct
    {
        float distance, mul;
    } k_CASES[] = {{0.0f, 0.0f}, {3.5f, 0.0f}, {16.75f, 0.25f}, {30.0f, 1.0f}, {45.0f, 1.0f}};
    for (const auto& c : k_CASES)
    {
        SCOPED_TRACE(c.distance);
        EXPECT_NEAR(c.mul, slip.MultiplierAtDistance(c.distance), 1e-6f);
    }
    // A negative power bends the curve the other way: 1 − (1 − t)².
    slip.m_fDistancePower = -2.0f;
    EXPECT_NEAR(0.75f, slip.MultiplierAtDistance(16.75f), 1e-6f);
}

TEST_F(VehicleComponentPackTest, SlipstreamLastsThreeSecondsAfterTakingTheLead)
{
    VehicleSlipstream& slip = Parts().m_slipstream;
    // No race order: full drag at once.
    slip.m_fCurrentMul = 0.25f;
    slip.m_fTimeSinceSlipstream = 0.0f;
    slip.UpdateVelocity(k_STEP);
    EXPECT_EQ(1.0f, Car().m_aerodynamics.m_dragScale);
    // Leading (nobody ahead): the last multiplier holds for 3 s.
    Vehicle* order[1] = {&m_vehicle};
    slip.SetRaceOrder(order, 1);
    unsigned int steps = 0;
    while (Car().m_aerodynamics.m_dragScale < 1.0f || steps == 0)
    {
        slip.UpdateVelocity(k_STEP);
        if (++steps == 1)
        {
            EXPECT_FLOAT_EQ(0.25f, Car().m_aerodynamics.m_dragScale);
        }
        ASSERT_LT(steps, 1000u);
    }
    EXPECT_NEAR(3.0f, float(steps) / 60.0f, 2.0f / 60.0f);
    // Half the effect: half the gain.
    slip.m_fEffect = 0.5f;
    slip.m_fCurrentMul = 0.0f;
    slip.m_fTimeSinceSlipstream = 0.0f;
    slip.UpdateVelocity(k_STEP);
    EXPECT_FLOAT_EQ(0.5f, Car().m_aerodynamics.m_dragScale);
    slip.SetRaceOrder(nullptr, 0);
}

TEST_F(VehicleComponentPackTest, HoldLetsGoOnThePedals)
{
    const VehicleVelocityHold& hold = Parts().m_velocityHold;
    const struct
    {
        float throttle, brake, clutch;
        unsigned int holds;
    } k_CASES[] = {
        {0.0f, 0.0f, 0.0f, 1}, {0.01f, 0.01f, 0.0f, 1}, {0.02f, 0.0f, 0.0f, 0},
        {0.0f, 0.02f, 0.0f, 0}, {1.0f, 0.0f, 0.6f, 1},  {1.0f, 0.0f, 0.5f, 0},
    };
    for (const auto& c : k_CASES)
    {
        SCOPED_TRACE(c.throttle);
        Car().m_appliedThrottle = c.throttle;
        Car().m_appliedBrake = c.brake;
        Car().m_clutchInput = c.clutch;
        EXPECT_EQ(c.holds, hold.PedalsAllowHold());
    }
}

TEST_F(VehicleComponentPackTest, FullAndPartialHold)
{
    VehicleVelocityHold& hold = Parts().m_velocityHold;
    Car().m_appliedThrottle = Car().m_appliedBrake = Car().m_clutchInput = 0.0f;
    ASSERT_EQ(4u, m_vehicle.GetNumWheelsOnGround());
    const KeVector4 v(0.2f, 0.1f, 0.3f, 0.0f);
    const KeVector4 w(0.05f, 0.1f, 0.02f, 0.0f);
    // Partial: the sliding and the yaw stop, the settling stays.
    hold.m_bFullHold = 0;
    Car().SetLinearVelocity(v);
    Car().SetAngularVelocity(w);
    hold.UpdateVelocity(k_STEP);
    EXPECT_EQ(0.0f, Car().m_velocity.m_linear.x);
    EXPECT_EQ(0.0f, Car().m_velocity.m_linear.z);
    EXPECT_FLOAT_EQ(0.1f, Car().m_velocity.m_linear.y);
    EXPECT_EQ(0.0f, Car().m_velocity.m_angular.y);
    EXPECT_FLOAT_EQ(0.05f, Car().m_velocity.m_angular.x);
    // Full: everything stops.
    hold.m_bFullHold = 1;
    Car().SetLinearVelocity(v);
    Car().SetAngularVelocity(w);
    hold.UpdateVelocity(k_STEP);
    EXPECT_EQ(0.0f, Car().m_velocity.m_linear.LengthSquared3());
    EXPECT_EQ(0.0f, Car().m_velocity.m_angular.LengthSquared3());
    // Too fast to be practically still: untouched.
    Car().SetLinearVelocity(KeVector4(0.0f, 0.0f, 1.0f, 0.0f));
    hold.UpdateVelocity(k_STEP);
    EXPECT_FLOAT_EQ(1.0f, Car().m_velocity.m_linear.z);
}

TEST(VehicleWeightTransferTest, SideGripByPedalsAndWeather)
{
    VehicleWeightTransfer wt(nullptr, nullptr);
    wt.m_setup = VehicleWeightTransferSetup();
    const struct
    {
        float weather, d, k;
    } k_DEFAULT[] = {{1.0f, 0.0f, 1.0f}, {0.95f, 0.0f, 0.95f}, {0.9f, 0.0f, 0.9f}, {0.9f, -1.0f, 0.9f},
                     {0.95f, 1.0f, 0.95f}};
    for (const auto& c : k_DEFAULT)
    {
        SCOPED_TRACE(c.weather);
        wt.SetWeatherFactor(c.weather);
        EXPECT_FLOAT_EQ(c.k, wt.SideFrictionFactor(c.d));
    }
    // Off the pedals the no-throttle grip, at full brake the full-brake grip,
    // halfway between them at half brake.
    wt.SetWeatherFactor(1.0f);
    wt.m_setup.m_fSideFricNoThrottle = 1.4f;
    wt.m_setup.m_fSideFricFullBrake = 1.8f;
    EXPECT_FLOAT_EQ(1.4f, wt.SideFrictionFactor(0.0f));
    EXPECT_FLOAT_EQ(1.2f, wt.SideFrictionFactor(0.5f));
    EXPECT_FLOAT_EQ(1.8f, wt.SideFrictionFactor(-1.0f));
    EXPECT_FLOAT_EQ(1.6f, wt.SideFrictionFactor(-0.5f));
}

TEST_F(VehicleComponentPackTest, EqualisedLoadsCarryTheWeightAndSmoothingDropsAirborneWheels)
{
    VehicleWeightTransfer& wt = Parts().m_weightTransfer;
    wt.m_setup.m_bEqualiseWheelLoads = 1;
    m_scene.Step(30);
    float sum = 0.0f;
    for (const KeCarWheel& wheel : Car().m_wheels)
        sum += wheel.m_load;
    // At rest the aerodynamics add nothing: the loads add up to the weight.
    EXPECT_NEAR(Car().m_mass * 9.81f, sum, 1.0f);
    wt.m_setup.m_bEqualiseWheelLoads = 0;

    // Smoothing over 0.1 s, then the car lifted clear: the histories empty.
    wt.m_setup.m_fSmoothLoadTime = 0.1f;
    m_scene.Step(30);
    for (const KeCarWheel& wheel : Car().m_wheels)
        EXPECT_GT(wheel.m_load, 0.0f);
    m_vehicle.Reset(KeMatrix4::Translation(KeVector4(0, 1, 0, 1)));
    Car().SetWorldTransform(KeMatrix4::Translation(KeVector4(0, 30, 0, 1)));
    m_scene.Step(2);
    EXPECT_EQ(0u, m_vehicle.GetNumWheelsOnGround());
}

TEST_F(VehicleComponentPackTest, AirBrakeSlowsABrakeSkiddingCar)
{
    // Two cars' worth of the same run: allowed brake skids add a speed-squared drag.
    float speeds[2];
    for (unsigned int allow = 0; allow < 2; ++allow)
    {
        m_vehicle.Reset(KeMatrix4::Translation(KeVector4(0, 1, 0, 1)));
        Parts().m_weightTransfer.SetAllowBrakeSkid(allow);
        Car().m_throttleInput = 0.0f;
        Car().m_brakeInput = 0.0f;
        Car().SetSpeedMph(60.0f);
        m_scene.Step(60);
        speeds[allow] = Car().GetForwardSpeed();
    }
    EXPECT_LT(speeds[1], speeds[0] - 1.0f);
}

TEST_F(VehicleComponentPackTest, PackJoinsTheCarInOrderAndLeavesItWithTheVehicle)
{
    const KeCarCustomComponent* const k_ORDER[] = {&Parts().m_inputLayer,   &Parts().m_driftHelper,
                                                   &Parts().m_weightTransfer, &Parts().m_inAir,
                                                   &Parts().m_turbo,        &Parts().m_velocityHold,
                                                   &Parts().m_selfRight,    &Parts().m_slipstream,
                                                   &Parts()};
    ASSERT_EQ(sizeof(k_ORDER) / sizeof(k_ORDER[0]), Car().m_components.GetCount());
    for (unsigned int i = 0; i < Car().m_components.GetCount(); ++i)
        EXPECT_EQ(k_ORDER[i], Car().m_components[i]) << "component " << i;
    // The hard points are the suspensions'; past the fourth wheel, the first's.
    EXPECT_FLOAT_EQ(Car().m_setup.m_suspensions[2].m_attachZ, m_vehicle.GetHardpoint(2).z);
    EXPECT_FLOAT_EQ(Car().m_setup.m_suspensions[0].m_attachX, m_vehicle.GetHardpoint(7).x);
    EXPECT_EQ(0.0f, m_vehicle.GetHardpoint(1).w);
}

TEST_F(VehicleComponentPackTest, TheSameSteerKeyGivesLessLockAtSpeedAndTurnsAtTheSteeringRate)
{
    // Through the vehicle's controls: the key held for a number of steps at a
    // road speed; the physics car's steering (fraction of full lock). The
    // layer's defaults: full lock to 10 mph, 0.3 of it from 80 mph, a cube
    // between; the car record turns the wheel lock to lock in 0.375 s.
    const struct
    {
        float mph;
        unsigned int steps;
        unsigned int reduceAtSpeed;
        float steer;
    } k_CASES[] = {
        {10.0f, 1, 1, (1.0f / 60.0f) / 0.375f},
        {10.0f, 60, 1, 1.0f},
        {45.0f, 60, 1, 0.125f + 0.3f * 0.875f},
        {100.0f, 60, 1, 0.3f},
        {100.0f, 60, 0, 1.0f},
    };
    for (const auto& c : k_CASES)
    {
        SCOPED_TRACE(testing::Message() << c.mph << " mph, " << c.steps << " steps, reduce " << c.reduceAtSpeed);
        m_vehicle.Reset(KeMatrix4::Translation(KeVector4(0, 1, 0, 1)));
        m_vehicle.SetAllowSteerRedAtSpeed(c.reduceAtSpeed);
        VehicleTest::Drive(m_vehicle, 0.0f, 1.0f);
        Car().SetSpeedMph(c.mph);
        for (unsigned int i = 0; i < c.steps; ++i)
            m_vehicle.UpdateControls(k_STEP.m_step);
        // Rolling straight at speed the self-steer adds a trace.
        EXPECT_NEAR(c.steer, Car().m_steerInput, 1e-3f);
    }
    m_vehicle.SetAllowSteerRedAtSpeed(1);
}

TEST_F(VehicleComponentPackTest, PedalsRampTheClutchLimitsTheThrottleAndTheDriftSwitchHolds)
{
    // Full throttle reaches the car over the layer's 0.1 s pedal time; with
    // the clutch down only "Max Clutch Throttle" (0.5) of it.
    VehicleControllerInput in;
    in.m_fAccelerate = 1.0f;
    m_vehicle.GetController().SetType(VehicleController::TYPE_NONE);
    m_vehicle.GetController().SetInput(in);
    m_vehicle.UpdateControls(k_STEP.m_step);
    EXPECT_NEAR((1.0f / 60.0f) / 0.1f, Car().m_throttleInput, 1e-5f);
    for (unsigned int i = 0; i < 6; ++i)
        m_vehicle.UpdateControls(k_STEP.m_step);
    EXPECT_FLOAT_EQ(1.0f, Car().m_throttleInput);
    in.m_fClutch = 1.0f;
    m_vehicle.GetController().SetInput(in);
    m_vehicle.UpdateControls(k_STEP.m_step);
    EXPECT_FLOAT_EQ(0.5f, Car().m_throttleInput);
    EXPECT_FLOAT_EQ(1.0f, Car().m_clutchInput);
    // The drift helper never takes a car the AI has handed back.
    m_vehicle.SetDriftForAI(0);
    EXPECT_EQ(0u, Parts().m_driftHelper.UpdateCanBeActive());
    m_vehicle.SetDriftForAI(1);
    EXPECT_EQ(0u, Parts().m_driftHelper.m_bDisable);
}

TEST_F(VehicleComponentPackTest, InAirCountsTheJumpAndSelfRightingTurnsARolledCarBack)
{
    // Dropped from 3 m: time in the air counts until the wheels land.
    m_vehicle.Reset(KeMatrix4::Translation(KeVector4(0, 4, 0, 1)));
    Car().SetWorldTransform(KeMatrix4::Translation(KeVector4(0, 4, 0, 1)));
    m_scene.Step(20);
    EXPECT_GT(m_vehicle.GetTimeInAir(), 0.2f);
    m_scene.Step(120);
    EXPECT_EQ(0.0f, m_vehicle.GetTimeInAir());
    EXPECT_NEAR(1.0f, m_vehicle.GetGroundNormal().y, 1e-3f);
    // On its roof, left alone: the self-righting turns it back on its wheels.
    KeMatrix4 roof = KeMatrix4::RotationZ(3.14159265f);
    roof.r[3] = KeVector4(0.0f, 1.2f, 0.0f, 1.0f);
    Car().SetWorldTransform(roof);
    Car().m_velocity.m_linear = KeVector4(0.0f, 0.0f, 0.0f, 0.0f);
    Car().m_velocity.m_angular = KeVector4(0.0f, 0.0f, 0.0f, 0.0f);
    m_scene.Step(60 * 8);
    EXPECT_GT(Car().GetWorldTransform().r[1].y, 0.9f);
}
