#include "game/flow/World.h"

#include "engine/vehicle/KeCar.h"
#include "game/vehicle/Vehicle.h"
#include "game/vehicle/VehicleController.h"

#include <gtest/gtest.h>

namespace
{
VehicleDatabase::Car DrivableCar()
{
    VehicleDatabase::Car car;
    car.m_displayName = "Test Car";
    car.m_uTopSpeedMph = 110;
    car.m_uGearCount = 5;
    const float curve[10] = {0.0f, 0.7f, 1, 1, 1, 1, 1, 1, 1, 1};
    for (float p : curve)
        car.m_torqueCurve.Add(p);
    for (unsigned int d = 0; d < 4; ++d)
    {
        car.m_fTorque[d] = 240.0f;
        car.m_fMaxRpm[d] = 7000.0f;
        car.m_fDrag[d] = 0.35f;
    }
    VehicleSetup& s = car.m_defaultSetup;
    s.SetParamF32(VehicleSetup::k_MASS, 1050.0f);
    s.SetParamF32(VehicleSetup::k_FINAL_DRIVE, 4.1f);
    s.SetParamF32(VehicleSetup::k_FRONT_SPRING, 30000.0f);
    s.SetParamF32(VehicleSetup::k_REAR_SPRING, 28000.0f);
    s.SetParamF32(VehicleSetup::k_FRONT_DRIVE_RATIO, 1.0f);
    return car;
}
}  // namespace

TEST(WorldTest, RaceFromTheGridToTheFinishUnderTheAI)
{
    const VehicleDatabase::Car good = DrivableCar();
    VehicleDatabase::Car bad = good;
    bad.m_uGearCount = 0;
    const VehicleDatabase::Car* cars[3] = {&good, &bad, &good};
    World world;
    ASSERT_EQ(1u, world.Create(3, 400.0f, 80.0f, cars, 3, 0, World::WEATHER_RAIN));
    // The car that cannot be driven is left out; the others line up.
    ASSERT_EQ(2u, world.GetCarCount());
    EXPECT_EQ(0.95f, world.GetWeatherGrip());
    for (unsigned int i = 0; i < 2; ++i)
        world.GetCar(i)->GetController().SetType(VehicleController::TYPE_AI);
    world.Restart();
    // Held on the grid until "go": no clock, no respot.
    for (unsigned int i = 0; i < 120; ++i)
        world.Step();
    EXPECT_EQ(0.0f, world.GetPlayer()->GetStats().m_fTimer);
    EXPECT_GT(1.0f, world.GetPlayer()->GetSpeed());
    world.Respot(world.GetPlayer(), 20.0f, 0.0f);
    EXPECT_EQ(0u, world.GetPlayer()->GetRespotCount());
    world.OnGameGo();
    unsigned int steps = 0;
    const ServiceStats& stats = world.GetPlayer()->GetStats();
    while (steps < 60 * 120 && stats.m_fFinishLineDistance - stats.m_fDistanceAlongTrack >= 0.0f)
    {
        world.Step();
        ++steps;
    }
    EXPECT_LT(stats.m_fFinishLineDistance - stats.m_fDistanceAlongTrack, 0.0f);
    EXPECT_LT(0.0f, stats.m_fSplitTimes[2]);
    // The race order is by distance along the stage, leader first.
    ASSERT_EQ(2u, world.GetRaceOrder().GetCount());
    EXPECT_GE(world.GetRaceOrder()[0]->GetStats().m_fDistanceAlongTrack,
              world.GetRaceOrder()[1]->GetStats().m_fDistanceAlongTrack);
}

TEST(WorldTest, StageWithoutCars)
{
    World world;
    ASSERT_EQ(1u, world.Create(3, 400.0f, 80.0f, nullptr, 0, 0, World::WEATHER_SUN));
    EXPECT_EQ(nullptr, world.GetPlayer());
    world.Restart();
    world.OnGameGo();
    world.Step();
    EXPECT_EQ(480.0f, world.GetFinishLineDistance());
}
