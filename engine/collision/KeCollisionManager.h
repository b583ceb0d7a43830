#pragma once

#include <cstdint>

#include "engine/collision/KeCollisionWorld.h"

// The one collision world the whole game shares, opened by the physics
// manager (after the resource manager, whose database gets the handlers for
// "KeCollisionResource" chunks). Open and Close are reference counted and take no lock (the
// physics manager calls them under its own).
class KeCollisionManager : public KeCollisionWorld
{
public:
    // Installs the collision-resource handlers when a resource manager is open.
    KeCollisionManager();
    ~KeCollisionManager();

    // Creates the manager on the first call; every call adds one reference.
    static void Open();
    // Drops one reference; at 0 destroys the manager and clears the global. Nothing at count 0.
    static void Close();
};

extern KeCollisionManager* g_pCollisionManager;
extern uint32_t g_uCollisionManagerRefCount;
