#pragma once

// Sleep state of a physics body. The physics world moves bodies between 0 and
// 2 through its sleep rule; game code assigns 3 and 4 (and 0, for scenery that
// should start asleep) directly.
enum eKePhysicsBodySleepState : unsigned int
{
    KE_PHYSICS_BODY_ASLEEP = 0,          // flagged asleep, not stepped
    KE_PHYSICS_BODY_AWAKE_COUNTING = 1,  // awake and counting still time (nothing in the engine sets it)
    KE_PHYSICS_BODY_AWAKE = 2,           // awake; the initial state
    KE_PHYSICS_BODY_ALWAYS_AWAKE = 3,    // never sleeps, never counts still time
    KE_PHYSICS_BODY_FROZEN = 4,          // treated as asleep; only an explicit state change ends it
};
