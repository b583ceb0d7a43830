#pragma once

#include "engine/core/KeVector4.h"
#include "engine/physics/KeConstraintBase.h"

// Ball-and-socket joint: a pivot fixed in each body is held at one point by
// three point rows along the world axes; the bodies turn freely about it.
// Pivots are measured from each body's centre of mass along the axes of its
// centre transform. Ownership and threads as KeConstraintBase.
//
// Known limitation: rows are built from the collision objects' centre
// transforms, which hold the poses predicted by the step's first integration,
// while the bodies move from their committed poses. A body swinging fast
// about the pivot is therefore pulled in, by an amount that grows with
// v²·h²/L (v speed, h step, L arm): a 1 m pendulum released horizontally
// shortens by about 1.5 % at the bottom of its swing, a 2 m one by under 1 %.
// Longer arms or smaller steps reduce it.
class KeConstraintBallSocket : public KeConstraintBase
{
public:
    KeConstraintBallSocket() = default;

    void SetupSolve(KeCoreArray<KePhysicsSolverConstraint>& ioRows, const KePhysicsTimeStep& step) override;
    void OnRenderDebug() const override {}
    // Moves the body that is not kept so that its pivot lands on the kept body's pivot.
    void OnResetConstraint(unsigned int keepBodyA) override;

    // Stores both pivots and forgets the last world arms.
    void SetPivots(const KeVector4& pivotA, const KeVector4& pivotB);
    // Three point rows along d0, d1, d2 with a Baumgarte bias that closes the pivot gap.
    void InternalSolveSetup(KeCoreArray<KePhysicsSolverConstraint>& ioRows, const KePhysicsTimeStep& step,
                            const KeVector4& d0, const KeVector4& d1, const KeVector4& d2);

    // World position of a pivot: a body's centre plus its world arm, or the
    // pivot itself as a world point when the body is missing.
    KeVector4 GetWorldPivotA() const;
    KeVector4 GetWorldPivotB() const;

    KeVector4 m_pivotA;
    KeVector4 m_pivotB;
    KeVector4 m_worldArmA;
    KeVector4 m_worldArmB;
};
