#pragma once

#include "engine/physics/KePhysicsManager.h"
#include "engine/physics/KePhysicsWorld.h"
#include "game/flow/World.h"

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
