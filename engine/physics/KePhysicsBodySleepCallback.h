#pragma once

#include "engine/physics/KePhysicsBodySleepState.h"

// Told when a body's sleep state changes, with the data pointer the owner
// registered beside it. Scene entities implement it to stop drawing motion for
// resting instances. Called on the game thread from inside the physics step,
// with the physics world's mutex held; the callback may add or remove bodies.
// The body never owns or deletes its callback, so there is no virtual
// destructor slot.
class KePhysicsBodySleepCallback
{
public:
    virtual void OnSleepStateChanged(eKePhysicsBodySleepState state, void* userData) = 0;

protected:
    ~KePhysicsBodySleepCallback() = default;
};
