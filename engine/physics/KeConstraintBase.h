#pragma once

#include "engine/core/KeCoreArray.h"
#include "engine/core/KeMatrix4.h"

class KePhysicsBody;
struct KePhysicsSolverConstraint;
struct KePhysicsTimeStep;

// Base of the joints that tie two physics bodies together. A joint records
// the relative transform of its bodies when they are set, hands solver rows to
// the world's solver every step while enabled, and re-seats the moved body
// when one of them is teleported (KePhysicsBody::ResetConstraints).
//
// Owned by whoever couples the bodies (the trailer owns its hitch); it is
// neither owned by its bodies nor by the world. The owner removes it from the
// world before destroying it; the destructor detaches it from its bodies.
// Used on the game thread; SetupSolve runs inside the world's step.
class KeConstraintBase
{
public:
    KeConstraintBase() = default;
    virtual ~KeConstraintBase();
    KeConstraintBase(const KeConstraintBase&) = delete;
    KeConstraintBase& operator=(const KeConstraintBase&) = delete;

    // Appends this joint's rows, each with its bias velocity (m/s or rad/s) in
    // the penetration-target field; the solver turns that into a target.
    virtual void SetupSolve(KeCoreArray<KePhysicsSolverConstraint>& ioRows, const KePhysicsTimeStep& step) = 0;
    // Teleport coupling: with the suppress flag raised, moves the other body
    // (B when keepBodyA is non-zero, else A) so that the joint is met.
    virtual void ResetConstraint(unsigned int keepBodyA);
    virtual void OnRenderDebug() const {}
    virtual void OnResetConstraint(unsigned int keepBodyA);

    // Detaches from the old bodies, records the relative transform, attaches to the new ones.
    void SetBodies(KePhysicsBody* a, KePhysicsBody* b);
    // relative = inverse(B's centre transform) · A's centre transform; kept when a body is missing.
    void ResetRelativeRotation();

    KePhysicsBody* GetBodyA() const { return m_pBodyA; }
    KePhysicsBody* GetBodyB() const { return m_pBodyB; }

    KeMatrix4 m_relativeTransform;
    KePhysicsBody* m_pBodyA = nullptr;
    KePhysicsBody* m_pBodyB = nullptr;
    unsigned int m_suppressReset = 0;   // non-zero: the bodies' ResetConstraints skip this joint
    unsigned int m_enabled = 0;         // the world sets up only enabled joints
};
