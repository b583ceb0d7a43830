#pragma once

#include <cstdint>

#include "engine/collision/KeCollisionObject.h"
#include "engine/core/KeCorePtrArray.h"
#include "engine/core/KeMatrix4.h"
#include "engine/core/KeVector4.h"
#include "engine/physics/KePhysTransformRate.h"
#include "engine/physics/KePhysicsBodySleepCallback.h"
#include "engine/physics/KePhysicsBodySleepState.h"
#include "engine/physics/KePhysicsTimeStep.h"

class KeConstraintBase;
class KePhysicsWorld;

// A simulated rigid body: a collision object with mass, inertia, velocity and
// a sleep state, stepped by the physics world it was added to. The car and
// the trailer derive from it and override the step operations; loose scenery
// uses KePhysicsRigidBody. Owned by whoever created it (scene entity, car,
// race mode); the world only points to it. Game code writes the tuning fields
// (damping, sub-steps, gravity, thresholds, sleep state and callback) directly,
// on the game thread.
//
// Frames: m_frame holds orthonormal body axes in rows 0 to 2 and the centre of
// mass in row 3; the collision object's centre transform mirrors it between
// steps. Inside a step the collision object keeps the integrated (predicted)
// pose while m_frame goes back to m_committedFrame for the solver.
class KePhysicsBody : public KeCollisionObject
{
public:
    KePhysicsBody();
    // Leaves its physics world first when still in one; attached joints are
    // not detached (their owners detach them before destroying the body).
    ~KePhysicsBody() override;

    // The collision object's transform t (rows may be scaled) becomes the body
    // frame, scale and centre of mass; inertia, committed frame and attached
    // joints follow. A non-finite t is ignored (the body keeps its pose; the
    // world's m_uNonFiniteBodiesTotal counts it).
    void SetWorldTransform(const KeMatrix4& t) override;
    // The collision object's SetShape, then the inertia of the new shape.
    void SetShape(KeCollisionShape* shape) override;

    // Zeroes every velocity and force, pushes the pose to the collision object
    // and drops the body's old contacts.
    virtual void Reset();
    virtual void ApplyAllExternalForces(const KePhysicsTimeStep& step);
    virtual void PrePhysics(const KePhysicsTimeStep& step);
    // One sub-step: forces, velocity, position, then the forces are cleared.
    virtual void Integrate(const KePhysicsTimeStep& step);
    virtual void PostPhysics(const KePhysicsTimeStep& step);
    // Copies another body's velocities (null does nothing).
    virtual void InitFromPhysicsBody(KePhysicsBody* other);
    virtual void UpdateVelocity(const KePhysicsTimeStep& step);
    virtual void UpdatePosition(const KePhysicsTimeStep& step);
    // Mass in kg; 0 or less gives an inverse mass of 0, so forces and contacts
    // no longer accelerate the body.
    virtual void SetMass(float mass);

    // Velocity assignments; both apply the wake-on-change rule.
    void SetLinearVelocity(const KeVector4& velocity);
    void SetAngularVelocity(const KeVector4& velocity);
    void AddWorldForce(const KeVector4& force);
    // arm: point of application minus centre of mass, world axes.
    void AddWorldForce(const KeVector4& force, const KeVector4& arm);
    // Velocity change, not scaled by mass: linear += impulse, angular += arm × impulse.
    void ApplyBodyWorldImpulse(const KeVector4& impulse, const KeVector4& arm);
    void ClearForces();

    // 1 when both squared speeds are below their sleep thresholds.
    unsigned int BodyPracticallyStill() const;
    unsigned int WantsToSleep(float sleepTime) const;
    void UpdateCurrentState(float dt);
    // Moves the body to a sleep state, clearing the still time, updating the
    // asleep flag and telling the sleep callback; nothing when already there.
    void ChangeSleepState(eKePhysicsBodySleepState state);

    void AddConstraint(KeConstraintBase* joint);
    void RemoveConstraint(KeConstraintBase* joint);
    // Re-seats every enabled, unsuppressed joint after a teleport of this body.
    void ResetConstraints();
    // lock 0 suppresses the teleport coupling of every attached joint, non-zero restores it.
    void SetLockAllConstraints(unsigned int lock);

    // World inverse inertia = R · local · Rᵀ, recomputed only when dirty.
    // The test is inline: a contact's rows ask for it four times each step,
    // and nearly always it is up to date.
    void UpdateInertiaMatrix() const
    {
        if (!IsStatic() && m_inertiaDirty) RecomputeInertiaMatrix();
    }
    void PredictLinearVelocity(KePhysTransformRate& ioRate, float dt, const KeVector4& force) const;
    void PredictAngularVelocity(KePhysTransformRate& ioRate, float dt, const KeVector4& torque) const;
    void PredictTransform(KeMatrix4& ioFrame, const KePhysTransformRate& rate, float dt) const;
    // Adds the solver velocity change to the velocity and clears it.
    void SolverWriteVelocities();
    // Pushes m_frame to the collision object's transform; static bodies only when forced.
    void UpdateBaseClassTransform(unsigned int force);

    // Null unless the object is a physics body (kind bit 4).
    static KePhysicsBody* FromCollisionObject(KeCollisionObject* object)
    {
        return object && object->IsKind(KIND_PHYSICS_BODY) ? static_cast<KePhysicsBody*>(object) : nullptr;
    }
    // Frame, velocities, forces all finite.
    bool HasFiniteState() const;
    static bool HasFiniteFrame(const KeMatrix4& frame);
    // Inverse mass and inverse inertia finite.
    bool HasFiniteMass() const;
    const KeMatrix4& GetWorldInverseInertia() const { return m_worldInverseInertia; }

    static constexpr unsigned int k_flagEnabled = FLAG_ENABLED;
    static constexpr unsigned int k_flagAsleep = FLAG_ASLEEP;
    static constexpr unsigned int k_flagNoForces = FLAG_NO_FORCES;
    static constexpr unsigned int k_flagNotIntegrated = FLAG_NOT_INTEGRATED;
    static constexpr unsigned int k_staticFlags = FLAG_STATIC;

    KeMatrix4 m_frame;
    KeMatrix4 m_committedFrame;
    KePhysTransformRate m_velocity;
    KePhysTransformRate m_solverVelocityChange;
    KePhysTransformRate m_pseudoVelocity;
    KeVector4 m_scale{1.0f, 1.0f, 1.0f, 1.0f};
    mutable KeMatrix4 m_worldInverseInertia = KeMatrix4Zeroed();
    KeMatrix4 m_localInverseInertia = KeMatrix4Zeroed();
    KeVector4 m_unitInertia;
    KeVector4 m_force;      // N, world axes
    KeVector4 m_torque;     // N·m, world axes
    KeCorePtrArray<KeConstraintBase> m_joints;
    KePhysicsWorld* m_pPhysicsWorld = nullptr;
    mutable unsigned int m_inertiaDirty = 1;
    float m_linearDamping = 0.0f;     // 1/s
    float m_angularDamping = 0.0f;    // 1/s
    float m_mass = 1.0f;              // kg
    float m_inverseMass = 1.0f;       // 1/kg
    float m_gravityFactor = 1.0f;
    int m_subSteps = 1;
    unsigned int m_gravityEnabled = 1;
    unsigned int m_explicitInertia = 0;
    eKePhysicsBodySleepState m_sleepState = KE_PHYSICS_BODY_AWAKE;
    float m_stillTime = 0.0f;                 // s
    // Set while the world has queued this sleeper to wake at the end of the
    // current step; only such a sleeper takes its share of contact impulses.
    unsigned int m_wakeQueued = 0;
    // The world step (a number no other step of any world shares) in which a
    // touching body that is not ready to sleep held this one back; see
    // KePhysicsWorld::UpdateBodyStatus.
    uint64_t m_sleepHeldBackStep = 0;
    float m_linearSleepThreshold = 0.25f;     // (m/s)², against |v|²
    float m_angularSleepThreshold = 0.0225f;  // (rad/s)², against |w|²
    KePhysicsBodySleepCallback* m_pSleepCallback = nullptr;
    void* m_pSleepCallbackData = nullptr;

private:
    static constexpr KeMatrix4 KeMatrix4Zeroed() { return KeMatrix4({}, {}, {}, {}); }
    void RecomputeInertiaMatrix() const;
    void ApplyVelocitySetRule();
};
