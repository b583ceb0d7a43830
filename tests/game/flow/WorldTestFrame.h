#pragma once

#include "engine/physics/KePhysicsManager.h"
#include "engine/physics/KePhysicsWorld.h"
#include "game/flow/World.h"
#include "game/track/TrackDatabase.h"
#include "game/vehicle/VehicleDatabase.h"

// A race lives in the physics manager's world: this keeps the manager open
// (a fresh world, when no one else holds it) for as long as it lives. Declare
// it before the World it serves.
class WorldTestPhysics
{
public:
    WorldTestPhysics() { KePhysicsManager::Open(); }
    ~WorldTestPhysics() { KePhysicsManager::Close(); }
    WorldTestPhysics(const WorldTestPhysics&) = delete;
    WorldTestPhysics& operator=(const WorldTestPhysics&) = delete;
};

// The race's frame as the application runs it: the world's update, then the
// physics manager's, which steps the cars in 1/60 s steps.
constexpr float k_WORLD_TEST_FRAME = 1.0f / 60.0f;
inline void RunWorldFrame(World& world, float dt = k_WORLD_TEST_FRAME)
{
    world.Update(dt);
    if (g_pPhysicsManager)
        g_pPhysicsManager->Update(dt);
}

// A short stage of our own: 80 m before the start, 400 m to the finish,
// 100 m after it, on gentle ground.
inline TrackDatabase::Stage WorldTestStage(const char* name)
{
    TrackDatabase::Stage stage;
    stage.m_name = name;
    stage.m_seed = 3;
    stage.m_heightSeed = 24;
    stage.m_fLengthPreStart = 80.0f;
    stage.m_fLength = 400.0f;
    stage.m_fLengthPostFinish = 100.0f;
    stage.m_fTerrainHeight = 30.0f;
    stage.m_fTrackHeight = 6.0f;
    return stage;
}

// A plain car the AI can drive: 240 N m, five gears, 1050 kg.
inline VehicleDatabase::Car WorldTestCar()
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
    car.m_defaultSetup.SetParamF32(VehicleSetup::k_MASS, 1050.0f);
    car.m_defaultSetup.SetParamF32(VehicleSetup::k_FINAL_DRIVE, 4.1f);
    return car;
}
