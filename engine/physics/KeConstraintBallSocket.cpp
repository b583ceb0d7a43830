/*
 * Holds two bodies together at a pivot by turning the gap between their world pivots into solver
 * rows. InternalSolveSetup refreshes the world arms from the current centre transforms, then
 * measures the gap and gives each row a bias velocity that shrinks it. After a teleport,
 * OnResetConstraint bypasses the solver and places the other body directly.
 */
#include "engine/physics/KeConstraintBallSocket.h"

#include "engine/collision/KeCollisionGlobals.h"
#include "engine/physics/KePhysicsBody.h"
#include "engine/physics/KePhysicsSolverConstraint.h"
#include "engine/physics/KePhysicsTimeStep.h"

namespace
{
KeVector4 WorldPivot(const KePhysicsBody* body, const KeVector4& pivot)
{
    if (!body) return pivot.Xyz1();
    return body->GetCentreTransform().TransformPoint(pivot);
}
}

void KeConstraintBallSocket::SetPivots(const KeVector4& pivotA, const KeVector4& pivotB)
{
    m_pivotA = pivotA;
    m_pivotB = pivotB;
    // The arms stay zero until InternalSolveSetup next runs with a body on that side; the world
    // pivots are computed without them.
    m_worldArmA = KeVector4();
    m_worldArmB = KeVector4();
}

KeVector4 KeConstraintBallSocket::GetWorldPivotA() const { return WorldPivot(m_pBodyA, m_pivotA); }
KeVector4 KeConstraintBallSocket::GetWorldPivotB() const { return WorldPivot(m_pBodyB, m_pivotB); }

void KeConstraintBallSocket::SetupSolve(KeCoreArray<KePhysicsSolverConstraint>& ioRows, const KePhysicsTimeStep& step)
{
    InternalSolveSetup(ioRows, step, KeVector4(1, 0, 0, 0), KeVector4(0, 1, 0, 0), KeVector4(0, 0, 1, 0));
}

void KeConstraintBallSocket::InternalSolveSetup(KeCoreArray<KePhysicsSolverConstraint>& ioRows,
                                                const KePhysicsTimeStep& step, const KeVector4& d0,
                                                const KeVector4& d1, const KeVector4& d2)
{
    // Position constraint C = (pA − pB)·d_i = 0 for each world axis d_i. Its
    // velocity form is the point row J·v = d·(vA + wA × rA) − d·(vB + wB × rB);
    // the Baumgarte term asks each step for β·C/h of correction (β = 0.2), so
    // a gap closes by a fifth per step: fast enough at 1/60 s, soft enough
    // not to inject energy when the rows fight contacts.
    if (m_pBodyA) m_worldArmA = m_pBodyA->GetCentreTransform().TransformDirection(m_pivotA);
    if (m_pBodyB) m_worldArmB = m_pBodyB->GetCentreTransform().TransformDirection(m_pivotB);
    const KeVector4 pA = GetWorldPivotA();
    const KeVector4 pB = GetWorldPivotB();
    const float biasScale = g_CollisionGlobals.m_biasFactor * step.m_inverseStep;
    const KeVector4 axes[3] = {d0, d1, d2};
    for (const KeVector4& d : axes)
    {
        KePhysicsSolverConstraint* row = KePhysicsSolverConstraint::AppendRow(ioRows);
        if (!row) return;
        row->SetupRelative(m_pBodyA, m_pBodyB, d, m_worldArmA, m_worldArmB, nullptr);
        // Negative when A's pivot is ahead of B's along d: a lead of 0.03 m at 1/60 s with β = 0.2
        // gives 0.2 · 60 · −0.03 = −0.36 m/s.
        row->m_penetrationTarget = biasScale * (d.Dot3(pB) - d.Dot3(pA));
    }
}

void KeConstraintBallSocket::OnResetConstraint(unsigned int keepBodyA)
{
    // Clears the moved body's velocities and forces first; this happens even when the other body
    // is missing and no re-seating follows.
    KeConstraintBase::OnResetConstraint(keepBodyA);
    if (!m_pBodyA || !m_pBodyB) return;

    KePhysicsBody* kept = keepBodyA ? m_pBodyA : m_pBodyB;
    KePhysicsBody* moved = keepBodyA ? m_pBodyB : m_pBodyA;
    const KeVector4& pivotKept = keepBodyA ? m_pivotA : m_pivotB;
    const KeVector4& pivotMoved = keepBodyA ? m_pivotB : m_pivotA;
    const KeMatrix4& keptCentre = kept->GetCentreTransform();

    KeMatrix4 keptRotation = keptCentre;
    keptRotation.r[3] = KeVector4(0, 0, 0, 1);
    KeMatrix4 relativeRotation = m_relativeTransform;
    relativeRotation.r[3] = KeVector4(0, 0, 0, 1);
    KeMatrix4 rotation;
    if (keepBodyA)
    {
        rotation = relativeRotation * keptRotation;
    }
    else
    {
        KeMatrix4 inverse;
        if (!relativeRotation.Inverse(inverse)) inverse = relativeRotation.OrthoInverse();
        rotation = inverse * keptRotation;
    }

    KeMatrix4 transform = rotation;
    // SetWorldTransform adds the centre offset itself, so it is taken off here: without rotation,
    // a centre due at y = 2 with an offset of 0.5 is passed as 1.5.
    transform.r[3] = keptCentre.r[3] + keptCentre.TransformDirection(pivotKept) -
                     keptCentre.TransformDirection(pivotMoved) -
                     rotation.TransformDirection(moved->GetLocalCentreOffset());
    transform.r[3].w = 1.0f;
    // This also runs the moved body's ResetConstraints, so a teleport travels on through its other
    // enabled joints; this one, suppressed by ResetConstraint, is skipped.
    moved->SetWorldTransform(transform);
}
