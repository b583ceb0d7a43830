#include "game/vehicle/Vehicle.h"

#include "engine/core/KeNameHash.h"
#include "engine/resource/KeFileManager.h"
#include "engine/resource/KeResourceManager.h"
#include "engine/vehicle/KeCar.h"
#include "engine/vehicle/KeCarTestScene.h"
#include "game/vehicle/VehicleComponentPack.h"
#include "game/vehicle/VehicleController.h"
#include "game/vehicle/VehicleControllerTypeHuman.h"
#include "game/vehicle/VehicleDatabase.h"
#include "VehicleTestCar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
// The built database pack, read through the file thread as the game reads it,
// and a flat ground to drive on.
class VehicleTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        KeFileManager::Open(KeFileManagerParams());
        KeResourceManager::Open(KeResourceManagerParams());
        g_pFileManager->GetPlatform().SetBundlePath(KE_TEST_BUILD_DIR);
        const KeStringT<char> pack("data/database/database.res");
        g_pKeResourceManager->LoadResource(pack);
        for (unsigned int i = 0; i < 100000 && g_pKeResourceManager->IsLoading(pack); ++i)
            g_pKeResourceManager->Update();
        VehicleDatabase::Open();
        g_pVehicleDatabase->ParseFile("database.excel.vehicles.xls", "database.excel.engines.xls");
    }
    static void TearDownTestSuite()
    {
        VehicleDatabase::Close();
        g_pKeResourceManager->UnloadAllResources();
        while (g_pKeResourceManager->GetMessageCount())
            g_pKeResourceManager->Update();
        KeResourceManager::Close();
        KeFileManager::Close();
    }
    void SetUp() override { ASSERT_EQ(1u, m_scene.Create(2000.0f, 20.0f)); }

    static KeMatrix4 Start(float x) { return KeMatrix4::Translation(KeVector4(x, 1.0f, 0.0f, 1.0f)); }
    static float Heading(const KeCar& car)
    {
        const KeVector4 z = car.GetWorldTransform().r[2];
        return std::atan2(z.x, z.z) * 57.29578f;
    }

    KeCarTestScene m_scene;
};
}  // namespace

TEST_F(VehicleTest, EveryCarRestsStillMovesAtTwentyPercentAndLaunchesStraight)
{
    const VehicleDatabase& db = *g_pVehicleDatabase;
    ASSERT_EQ(3u, db.m_cars.GetCount());
    for (unsigned int c = 0; c < db.m_cars.GetCount(); ++c)
    {
        SCOPED_TRACE(db.m_cars[c].m_displayName.GetText());
        Vehicle vehicle;
        ASSERT_EQ(1u, vehicle.Create(db.m_cars[c], m_scene.GetWorld(), Start(0.0f)));
        KeCar& car = *vehicle.GetCar();
        // At rest: four wheels on the ground for 4 s.
        m_scene.Step(30);
        for (unsigned int f = 0; f < 240; ++f)
        {
            m_scene.Step(1);
            for (unsigned int w = 0; w < 4; ++w)
                ASSERT_LT(0.0f, car.m_wheels[w].m_load) << "wheel " << w << " off the ground at frame " << f;
        }
        // 20 % throttle in first gear moves it.
        car.m_automaticGears = 1;
        ::VehicleTest::Drive(vehicle, 0.2f);
        m_scene.Step(180);
        EXPECT_LT(1.0f, car.GetWorldTransform().Pos().z);
        // Full throttle for 6 s stays within 2 degrees of the start heading.
        vehicle.Reset(Start(0.0f));
        m_scene.Step(30);
        ::VehicleTest::Drive(vehicle, 1.0f);
        m_scene.Step(360);
        EXPECT_LT(30.0f, car.GetWorldTransform().Pos().z);
        EXPECT_GT(2.0f, std::fabs(Heading(car)));
        EXPECT_LT(0.0f, vehicle.GetBrakingDistance(20.0f));
    }
}

TEST_F(VehicleTest, RecordsThatCannotMakeACarAreRefused)
{
    const VehicleDatabase::Car& good = g_pVehicleDatabase->m_cars[0];
    const float nan = std::numeric_limits<float>::quiet_NaN();
    typedef void (*Spoil)(VehicleDatabase::Car&, float);
    const struct
    {
        const char* m_what;
        Spoil m_spoil;
    } k_CASES[] = {
        {"mass 0", [](VehicleDatabase::Car& c, float) { c.m_defaultSetup.SetParamF32(VehicleSetup::k_MASS, 0.0f); }},
        {"mass not a number",
         [](VehicleDatabase::Car& c, float n) { c.m_defaultSetup.SetParamF32(VehicleSetup::k_MASS, n); }},
        {"no gears", [](VehicleDatabase::Car& c, float) { c.m_uGearCount = 0; }},
        {"gears past the table", [](VehicleDatabase::Car& c, float) { c.m_uGearCount = 8; }},
        {"top speed 0", [](VehicleDatabase::Car& c, float) { c.m_uTopSpeedMph = 0; }},
        {"torque not a number", [](VehicleDatabase::Car& c, float n) { c.m_fTorque[3] = n; }},
        {"engine limit 0", [](VehicleDatabase::Car& c, float) { c.m_fMaxRpm[3] = 0.0f; }},
    };
    Vehicle vehicle;
    ASSERT_EQ(1u, vehicle.Create(good, m_scene.GetWorld(), Start(0.0f)));
    const KeCarSetup before = vehicle.GetCar()->m_setup;
    for (const auto& c : k_CASES)
    {
        SCOPED_TRACE(c.m_what);
        VehicleDatabase::Car bad = good;
        c.m_spoil(bad, nan);
        Vehicle fresh;
        EXPECT_EQ(0u, fresh.Create(bad, m_scene.GetWorld(), Start(10.0f)));
        EXPECT_EQ(nullptr, fresh.GetCar());
        // A car given the bad record as its performance car, or its tuning,
        // keeps its last good setup.
        vehicle.SetPerformanceCar(&bad);
        EXPECT_EQ(0u, vehicle.SetupCarDifficulty(3) && vehicle.SetSetup(bad.m_defaultSetup));
        vehicle.SetPerformanceCar(nullptr);
        for (unsigned int g = 0; g < KeCarGearboxSetup::k_MAX_GEARS; ++g)
            EXPECT_EQ(before.m_driveline.m_gearbox.m_ratios[g], vehicle.GetCar()->m_setup.m_driveline.m_gearbox.m_ratios[g]);
        EXPECT_EQ(before.m_mass, vehicle.GetCar()->m_setup.m_mass);
        EXPECT_EQ(before.m_driveline.m_engine.m_torqueCurve.GetXMax(),
                  vehicle.GetCar()->m_setup.m_driveline.m_engine.m_torqueCurve.GetXMax());
        ASSERT_EQ(1u, vehicle.SetSetup(good.m_defaultSetup));
    }
    EXPECT_EQ(1u, vehicle.SetupCarDifficulty(3));
}

TEST_F(VehicleTest, OverrideSpacesGearsWithFinalDriveFourAndDifficultySetsPace)
{
    const VehicleDatabase::Car& car = g_pVehicleDatabase->m_cars[1];
    Vehicle vehicle;
    ASSERT_EQ(1u, vehicle.Create(car, m_scene.GetWorld(), Start(0.0f)));
    const KeCarSetup& s = vehicle.GetCar()->m_setup;
    EXPECT_EQ(car.m_defaultSetup.GetParamF32(VehicleSetup::k_FINAL_DRIVE), s.m_driveline.m_driveDifferential.m_finalDriveRatio);
    EXPECT_EQ(car.m_uGearCount, s.m_driveline.m_gearbox.m_numGears);
    EXPECT_GT(0.0f, s.m_driveline.m_gearbox.m_ratios[0]);
    ASSERT_EQ(1u, vehicle.SetOverrideGearedTopSpeed(80.0f));
    EXPECT_EQ(4.0f, s.m_driveline.m_driveDifferential.m_finalDriveRatio);
    // With a final drive of 4 the top gear meets the engine limit at the override.
    EXPECT_NEAR(80.0f, vehicle.GetTopSpeedMPH(), 0.05f);
    ASSERT_EQ(1u, vehicle.SetOverrideGearedTopSpeed(0.0f));
    const float k_MUL[4] = {0.75f, 0.875f, 1.0f, 1.0f};
    for (unsigned int d = 0; d < 4; ++d)
    {
        ASSERT_EQ(1u, vehicle.SetupCarDifficulty(d));
        EXPECT_EQ(k_MUL[d], vehicle.GetInputDifficultyMul());
        EXPECT_EQ(car.m_fMaxRpm[d], s.m_driveline.m_engine.m_torqueCurve.GetXMax());
    }
}

TEST_F(VehicleTest, OpponentTakesThePlayersGearingOnItsOwnBody)
{
    const VehicleDatabase::Car& player = g_pVehicleDatabase->m_cars[1];
    const VehicleDatabase::Car& own = g_pVehicleDatabase->m_cars[2];
    Vehicle opponent;
    ASSERT_EQ(1u, opponent.Create(own, m_scene.GetWorld(), Start(0.0f)));
    opponent.SetPerformanceCar(&player);
    ASSERT_EQ(1u, opponent.UpdateSetup(0));
    const KeCarSetup& s = opponent.GetCar()->m_setup;
    EXPECT_EQ(player.m_uGearCount, s.m_driveline.m_gearbox.m_numGears);
    EXPECT_EQ(player.m_fHandbrake, s.m_wheels[3].m_handbrakeTorque);
    EXPECT_EQ(own.m_defaultSetup.GetParamF32(VehicleSetup::k_MASS), s.m_mass);
    // Torque and engine limit follow at the next difficulty change.
    EXPECT_EQ(own.m_fMaxRpm[3], s.m_driveline.m_engine.m_torqueCurve.GetXMax());
    ASSERT_EQ(1u, opponent.SetupCarDifficulty(3));
    EXPECT_EQ(player.m_fMaxRpm[3], s.m_driveline.m_engine.m_torqueCurve.GetXMax());
}

namespace
{
// The on-screen controls, held as the test sets them.
class HeldControls final : public VehicleControlInterface
{
public:
    float GetSteer() override { return 0.0f; }
    float GetAccel() override { return m_fAccel; }
    float GetBrake() override { return 0.0f; }
    float GetHandBrake() override { return 0.0f; }
    float GetTurbo() override { return m_fTurbo; }
    float GetRearView() override { return 0.0f; }
    float m_fAccel = 0.0f;
    float m_fTurbo = 0.0f;
};
}  // namespace

TEST_F(VehicleTest, TurboFiresOnceAPressAndTractionControlLatchesAboveItsSpeed)
{
    ASSERT_GT(g_pVehicleDatabase->m_cars.GetCount(), 0u);
    Vehicle vehicle;
    ASSERT_EQ(1u, vehicle.Create(g_pVehicleDatabase->m_cars[0], m_scene.GetWorld(), Start(0.0f)));
    HeldControls controls;
    const VehicleControllerTypeHuman::Devices none;
    vehicle.GetController().SetType(VehicleController::TYPE_HUMAN);
    vehicle.GetController().GetHuman().SetDevices(&none);
    vehicle.GetController().GetHuman().SetControlInterface(&controls);
    VehicleTurbo& turbo = vehicle.GetComponents()->m_turbo;
    turbo.m_setup.m_bAutoTrigger = 0;
    auto step = [&](unsigned int n) {
        for (unsigned int i = 0; i < n; ++i)
        {
            vehicle.OnPreIntegrate(1.0f / 60.0f);
            m_scene.Step(1);
            vehicle.OnPostIntegrate(1.0f / 60.0f);
        }
    };
    // Holding the turbo fires the charges once; a second press fires again.
    turbo.AddTurbo();
    step(1);
    EXPECT_EQ(1u, turbo.GetNumAvailable()) << "not pressed: kept";
    controls.m_fTurbo = 1.0f;
    step(10);
    EXPECT_GT(turbo.GetBoostTime(), 0.0f);
    EXPECT_EQ(0u, turbo.GetNumAvailable());
    for (unsigned int i = 0; i < 3000 && turbo.GetBoostTime() > 0.0f; ++i)
        step(1);
    ASSERT_EQ(0.0f, turbo.GetBoostTime());
    turbo.AddTurbo();
    step(10);
    EXPECT_EQ(1u, turbo.GetNumAvailable()) << "held: no second trigger";
    controls.m_fTurbo = 0.0f;
    step(1);
    controls.m_fTurbo = 1.0f;
    step(1);
    EXPECT_EQ(0u, turbo.GetNumAvailable()) << "pressed again: fired";
    // Traction control: latched once going forward faster than the turn-on
    // speed, on the car only with the player's option; it lets go when slow.
    controls.m_fTurbo = 0.0f;
    controls.m_fAccel = 1.0f;
    vehicle.SetTractionControlOption(1);
    step(1);
    EXPECT_EQ(0u, vehicle.GetTractionControlLatched());
    EXPECT_EQ(0u, vehicle.GetCar()->m_tcsEnabled);
    vehicle.GetCar()->SetSpeedMph(40.0f);
    step(1);
    EXPECT_EQ(1u, vehicle.GetTractionControlLatched());
    EXPECT_EQ(1u, vehicle.GetCar()->m_tcsEnabled);
    vehicle.SetTractionControlOption(0);
    step(1);
    EXPECT_EQ(0u, vehicle.GetCar()->m_tcsEnabled) << "option off";
    vehicle.SetTractionControlOption(1);
    vehicle.GetCar()->SetSpeedMph(5.0f);
    step(1);
    EXPECT_EQ(0u, vehicle.GetTractionControlLatched()) << "below the turn-off speed";
    // At the easiest difficulty the latch never outlives the step that set it.
    ASSERT_EQ(1u, vehicle.SetupCarDifficulty(0));
    vehicle.GetCar()->SetSpeedMph(40.0f);
    step(1);
    vehicle.GetCar()->SetSpeedMph(20.0f);
    step(1);
    EXPECT_EQ(0u, vehicle.GetTractionControlLatched());
}

TEST_F(VehicleTest, DonutsCountFullTurnsInOneDirection)
{
    ASSERT_GT(g_pVehicleDatabase->m_cars.GetCount(), 0u);
    Vehicle vehicle;
    ASSERT_EQ(1u, vehicle.Create(g_pVehicleDatabase->m_cars[0], m_scene.GetWorld(), Start(0.0f)));
    KeCar& car = *vehicle.GetCar();
    // The car is turned on the spot by hand with its wheels spinning, some
    // degrees about its up axis each step.
    auto turn = [&](float degrees, unsigned int steps) {
        for (unsigned int i = 0; i < steps; ++i)
        {
            const float a = degrees * 0.017453292f;
            KeMatrix4 m = car.GetWorldTransform();
            const KeMatrix4 yaw(KeVector4(std::cos(a), 0, -std::sin(a), 0), KeVector4(0, 1, 0, 0),
                                KeVector4(std::sin(a), 0, std::cos(a), 0), KeVector4(0, 0, 0, 1));
            const KeVector4 at = m.r[3];
            m = m * yaw;
            m.r[3] = at;
            car.SetWorldTransform(m);
            car.m_velocity.m_angular = KeVector4(0.0f, degrees > 0.0f ? 3.0f : -3.0f, 0.0f, 0.0f);
            for (KeCarWheel& wheel : car.m_wheels)
                wheel.m_rotationVelocity = 10.0f;
            vehicle.UpdateTestDonut();
        }
    };
    // 7 degrees a step never lands exactly across the reference, so each
    // full turn counts once.
    turn(-7.0f, 1);
    turn(-7.0f, 40);
    EXPECT_EQ(0u, vehicle.GetDonutCount()) << "280 degrees: not yet a turn";
    turn(-7.0f, 52 * 5 - 40 + 40);
    EXPECT_EQ(5u, vehicle.GetDonutCount());
    // Turning the other way starts again from 0.
    turn(7.0f, 1);
    EXPECT_EQ(0u, vehicle.GetDonutCount());
    turn(-7.0f, 60);
    EXPECT_EQ(1u, vehicle.GetDonutCount()) << "counting again from the reversal";
    // Wheels not spinning: no donut.
    for (KeCarWheel& wheel : car.m_wheels)
        wheel.m_rotationVelocity = 0.0f;
    vehicle.UpdateTestDonut();
    EXPECT_EQ(0u, vehicle.GetDonutCount());
}

// A challenge resets a car where it chooses: the ground check puts it on the
// ground, a lift raises it along the transform's up row after that check, no
// check leaves it exactly where it was put; a pick-up adds one turbo charge.
TEST_F(VehicleTest, ResetAtTransformLiftsAfterItsCheckAndPickUpsAddTurbo)
{
    ASSERT_GT(g_pVehicleDatabase->m_cars.GetCount(), 0u);
    Vehicle vehicle;
    ASSERT_EQ(1u, vehicle.Create(g_pVehicleDatabase->m_cars[0], m_scene.GetWorld(), Start(0.0f)));
    const KeMatrix4 high = KeMatrix4::Translation(KeVector4(5.0f, 6.0f, 0.0f, 1.0f));
    vehicle.ResetAtTransform(high, 0.0f, 0.0f, 1);
    const float grounded = vehicle.GetWorldTransform().r[3].y;
    struct Case
    {
        float lift;
        unsigned int check;
        float expectedY;
        float speedMph;
    };
    const Case cases[] = {
        {2.0f, 1, grounded + 2.0f, 0.0f},
        {0.0f, 0, 6.0f, 30.0f},
        {-1.0f, 0, 5.0f, 0.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.lift);
        vehicle.ResetAtTransform(high, c.speedMph, c.lift, c.check);
        EXPECT_NEAR(c.expectedY, vehicle.GetWorldTransform().r[3].y, 1e-3f);
        EXPECT_NEAR(5.0f, vehicle.GetWorldTransform().r[3].x, 1e-3f);
        EXPECT_NEAR(c.speedMph, vehicle.GetSpeedMPH(), 0.05f);
        EXPECT_NEAR(c.speedMph * 0.44707575f, vehicle.GetLinVelocity().Length3(), 0.05f);
    }
    VehicleTurbo& turbo = vehicle.GetComponents()->m_turbo;
    turbo.m_setup.m_bAutoTrigger = 0;
    const unsigned int before = vehicle.GetTurboNumAvailable();
    vehicle.SetAddTurbo();
    EXPECT_EQ(before + 1, vehicle.GetTurboNumAvailable());
}

// A released throttle on level ground: engine braking and the rolling
// resistance slow the car, the gearbox steps down to first, and the car ends
// rolling on only as fast as first gear turns the engine at its idle, where the
// engine's idle throttle holds it; it never stays rolling in a higher gear.
TEST_F(VehicleTest, AReleasedThrottleCoastsDownToFirstGearAtIdle)
{
    const VehicleDatabase& db = *g_pVehicleDatabase;
    for (unsigned int c = 0; c < db.m_cars.GetCount(); ++c)
    {
        SCOPED_TRACE(db.m_cars[c].m_displayName.GetText());
        Vehicle vehicle;
        ASSERT_EQ(1u, vehicle.Create(db.m_cars[c], m_scene.GetWorld(), Start(0.0f)));
        KeCar& car = *vehicle.GetCar();
        m_scene.Step(30);
        car.m_automaticGears = 1;
        ::VehicleTest::Drive(vehicle, 1.0f);
        m_scene.Step(300);
        const float released = vehicle.GetSpeed();
        ASSERT_LT(30.0f * 0.44707575f, released);
        ::VehicleTest::Drive(vehicle, 0.0f);
        float last = released;
        for (unsigned int second = 1; second <= 30; ++second)
        {
            m_scene.Step(60);
            const float speed = vehicle.GetSpeed();
            EXPECT_GE(last + 0.01f, speed) << "second " << second;
            last = speed;
        }
        EXPECT_EQ(1, car.GetGearbox().GetGear());
        const float rpm = car.GetEngine().m_rotationVelocity * 9.549296f;
        EXPECT_GT(car.m_setup.m_driveline.m_engine.m_idleRpm + 50.0f, rpm);
        EXPECT_GT(released * 0.3f, last);
        std::printf("%s: released at %.1f mph, rolls on at %.1f mph in first at %.0f rpm\n",
                    db.m_cars[c].m_displayName.GetText(), double(released * 2.2367573f), double(last * 2.2367573f),
                    double(rpm));
    }
}
