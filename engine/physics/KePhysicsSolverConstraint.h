#pragma once

#include "engine/collision/KePhysicsReaction.h"
#include "engine/core/KeCoreArray.h"
#include "engine/core/KeVector4.h"

class KePhysicsBody;
struct KePhysTransformRate;

// One row of the sequential-impulse solver: a constraint C(x) whose velocity
// form is J·v = n·vA + aA·wA + aB·wB − n·vB, solved by accumulated, clamped
// impulses λ along the Jacobian J = (n, aA, −n, aB).
//
//   n   direction: linear Jacobian of body A (body B uses −n); zero for an
//       angular row
//   aA  angular Jacobian of A (rA × n for a point row, rad per m/s)
//   aB  angular Jacobian of B, sign included (n × rB for a point row)
//   K   = J·M⁻¹·Jᵀ, the inverse of the effective mass seen along the row;
//       each body contributes only when present, scaled by its reaction
//       factors
//
// A missing body (the world, or a collision object that is not a physics
// body) contributes nothing; a static body's reaction factors are forced to 0
// so it neither moves nor adds to K. A row with K = 0 has an effective mass of
// 0 and never applies an impulse.
//
// Plain data: the solver keeps rows in arrays, joints append them, and the
// game's damage service builds single rows to estimate impact impulses. Used
// on the game thread inside the physics step.
struct KePhysicsSolverConstraint
{
    // Stores the bodies, resets impulses and targets, opens the limits to
    // ±3.4028235e37 and takes the reaction factors (1, 1, 1, 1 without a record).
    void Setup(KePhysicsBody* a, KePhysicsBody* b, const KePhysicsReaction* reaction);
    // Point row along direction n with world arms rA and rB from the centres of mass.
    void SetupRelative(KePhysicsBody* a, KePhysicsBody* b, const KeVector4& direction, const KeVector4& armA,
                       const KeVector4& armB, const KePhysicsReaction* reaction);
    // Purely angular row about a world axis (A turns along +axis, B along −axis).
    void SetupAngular(KePhysicsBody* a, KePhysicsBody* b, const KeVector4& axis, const KePhysicsReaction* reaction);
    // World inverse inertia times each angular Jacobian (zero without the body).
    void UpdateAngularComponent();
    // K and the effective mass of an angular (or any direction-only) row.
    void UpdateJacobian();
    // K and the effective mass of a point row with the given arms.
    void UpdateJacobian(const KeVector4& armA, const KeVector4& armB);
    // Velocity and penetration targets; foldBias solves the bias with the velocities.
    void SetImpulseContact(float velocityImpulse, float biasImpulse, unsigned int foldBias);
    // Warm start: records λ0 and applies it at once to both bodies' solver velocity changes.
    void SetImpulsePreviousApplied(float impulse);

    // J·v over the bodies' velocities, solver velocity changes and pseudo velocities.
    float GetRelativeVelocity() const;
    float GetRelativeVelocityChange() const;
    float GetRelativePseudoVelocity() const;
    // Adds an impulse's effect to two rate records (either may be null for an absent body).
    void ApplyImpulse(float impulse, KePhysTransformRate* ioRateA, KePhysTransformRate* ioRateB) const;

    KeVector4 m_direction;
    KeVector4 m_angularA;
    KeVector4 m_angularB;
    KeVector4 m_inverseInertiaAngularA;
    KeVector4 m_inverseInertiaAngularB;
    KePhysicsBody* m_pBodyA = nullptr;
    KePhysicsBody* m_pBodyB = nullptr;
    float m_denominator = 0.0f;
    float m_effectiveMass = 0.0f;
    float m_accumulatedPseudoImpulse = 0.0f;
    float m_accumulatedImpulse = 0.0f;
    float m_velocityTarget = 0.0f;      // impulse units (N·s)
    float m_penetrationTarget = 0.0f;   // impulse units; 0 disables the penetration pass
    KePhysicsReaction m_reaction;
    float m_lowerLimit = -k_impulseLimit;
    float m_upperLimit = k_impulseLimit;

    // Appends a fresh row; null when the array could not grow (nothing appended).
    static KePhysicsSolverConstraint* AppendRow(KeCoreArray<KePhysicsSolverConstraint>& ioRows);

    // A tenth of the largest float, so that sums of a few limits stay finite.
    static constexpr float k_impulseLimit = 3.4028235e37f;
};
