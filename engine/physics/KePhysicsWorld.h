#pragma once

#include <vector>

#include "engine/core/KeCoreMutex.h"
#include "engine/core/KeCorePtrArray.h"
#include "engine/physics/KePhysicsTimeStep.h"

class KeCollisionResult;
class KeCollisionWorld;
class KeConstraintBase;
class KePhysicsBody;
class KePhysicsListener;
class KePhysicsSolver;

// Steps rigid bodies on top of a collision world: once per step it
// integrates the awake bodies, asks the collision world for contacts at the
// predicted poses, solves contacts and joints from the committed poses, puts
// still bodies to sleep, wakes touched ones and moves everything by the solved
// velocities. Updates run in fixed steps (1/60 s, at most three per update,
// the rest dropped) or, with a fixed step of 0, one variable step per update
// of the frame time capped at the maximum steps × 1/60 s.
//
// The game's world is owned by KePhysicsManager; other worlds (the front
// end's car preview) are owned by whoever builds them on their own collision
// world. Bodies, joints and listeners are not owned. Every public operation
// takes the world's recursive mutex, held for a whole update, so listeners
// and callbacks may add and remove bodies and joints from inside a step. A
// body or joint removed during a step is never touched again by that step.
//
// Bad input: a body whose pose, velocity or forces are not finite is caught
// before it reaches the solver. It goes back to its last finite pose with zero
// velocity, or, without one, is frozen (state 4) and disabled; each catch is
// counted in m_uNonFiniteBodies / m_uNonFiniteBodiesTotal and printed.
class KePhysicsWorld
{
public:
    explicit KePhysicsWorld(KeCollisionWorld& collisionWorld);
    ~KePhysicsWorld();
    KePhysicsWorld(const KePhysicsWorld&) = delete;
    KePhysicsWorld& operator=(const KePhysicsWorld&) = delete;

    // Resets every body and the collision world's results; clears pause and the accumulator.
    void Reset();
    // Null bodies and bodies already in a world are ignored.
    void AddDynamicBody(KePhysicsBody* body);
    void AddStaticBody(KePhysicsBody* body);
    // Only a body of this world; others are ignored.
    void RemoveBody(KePhysicsBody* body);
    void AddConstraint(KeConstraintBase* joint);
    void RemoveConstraint(KeConstraintBase* joint);
    // The per-frame update; frameTime in seconds.
    void OnUpdate(float frameTime);

    // Steps of the update (public for owners that drive a world by hand).
    void DoTimeStep(float frameTime);
    void Integrate(float step);
    void SolveConstraints(const KePhysicsTimeStep& step, unsigned int iterations);
    void NotifyBodiesOfCollisions();
    void UpdateBodyStatus(const KePhysicsTimeStep& step);

    KeCollisionWorld& GetCollisionWorld() const { return *m_pCollisionWorld; }
    KePhysicsSolver& GetSolver() const { return *m_pSolver; }
    KeCoreMutex& GetMutex() { return m_mutex; }
    // The lists themselves, unlocked: read them on the game thread between updates.
    const KeCorePtrArray<KePhysicsBody>& GetDynamicBodies() const { return m_dynamicBodies; }
    const KeCorePtrArray<KePhysicsBody>& GetStaticBodies() const { return m_staticBodies; }
    const KeCorePtrArray<KeConstraintBase>& GetConstraints() const { return m_joints; }
    // Dynamic bodies that are enabled, awake and not static (takes the mutex).
    unsigned int CountAwakeBodies() const;

    // Fields written directly by game code on the game thread.
    unsigned int m_uPairCountdown = 0;    // steps left until the next pair recomputation
    unsigned int m_uPairPeriod = 1;       // pairs are recomputed every this many steps
    unsigned int m_uPaused = 0;           // non-zero: updates do nothing
    unsigned int m_uSingleStep = 0;       // non-zero: the next update runs one step, then pauses
    unsigned int m_uStepped = 0;          // 1 after an update that ran a single step
    unsigned int m_uStepCount = 0;        // steps the last update ran (0: none, e.g. while paused)
    float m_fixedStep = 1.0f / 60.0f;     // s; 0 selects the variable-step mode
    unsigned int m_uMaxSteps = 3;         // most steps per update; 0 = no limit in fixed mode
    float m_timeScale = 1.0f;             // multiplies the step length
    float m_accumulator = 0.0f;           // s of unsimulated time carried over
    unsigned int m_uDroppedSteps = 0;     // steps discarded by the last update
    unsigned int m_uDroppedStepsTotal = 0;
    unsigned int m_uSolverIterations = 5;
    float m_sleepTime = 1.0f;             // s of stillness after which a body sleeps
    float m_gravityScale = 1.0f;
    unsigned int m_uNonFiniteBodies = 0;       // bodies caught with non-finite state by the last update
    unsigned int m_uNonFiniteBodiesTotal = 0;  // since construction
    unsigned int m_uLastStepContacts = 0;      // contact constraints solved by the last step (diagnostic)

    // Listeners append and remove themselves here directly.
    KeCorePtrArray<KePhysicsListener> m_listeners;

private:
    void AddBody(KePhysicsBody* body, unsigned int isStatic);
    void BuildActiveList();
    void GatherResults();
    // Sleeping and static bodies are not in the active list but still enter
    // the rows of their contacts and joints; a non-finite one is caught first.
    void CatchNonFiniteInRows();
    bool WasRemovedThisStep(const void* object) const;
    bool ResultIsLive(const KeCollisionResult* result) const;
    // Returns true when the body's state is finite; otherwise repairs or freezes it.
    bool CatchNonFinite(KePhysicsBody* body);
    void SetStepped();

    KePhysicsSolver* m_pSolver = nullptr;
    KeCorePtrArray<KePhysicsBody> m_dynamicBodies;
    KeCorePtrArray<KePhysicsBody> m_staticBodies;
    KeCorePtrArray<KeConstraintBase> m_joints;
    KeCorePtrArray<KePhysicsBody> m_activeBodies;
    KeCorePtrArray<KePhysicsBody> m_bodiesToWake;
    KeCollisionWorld* m_pCollisionWorld;
    mutable KeCoreMutex m_mutex;

    // Step scratch: the contact results of the current step, and what was
    // removed while the step ran (so that nothing touches it again).
    KeCorePtrArray<KeCollisionResult> m_results;
    KeCorePtrArray<KePhysicsBody> m_removedThisStep;
    KeCorePtrArray<KePhysicsBody> m_toCatch;
    unsigned int m_uInStep = 0;
};
