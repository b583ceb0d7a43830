#pragma once

#include "engine/physics/KePhysTransformRate.h"
#include "engine/physics/KePhysicsBody.h"
#include "engine/physics/KePhysicsSolverConstraint.h"

// The arithmetic of a solver row's passes, inline so that the solver's inner
// loops (millions of calls a second in a crowded scene) do not go through
// calls into another file. KePhysicsSolverConstraint's members use the same
// functions, so both give the same bits.
namespace KePhysicsSolverRowMath
{
inline float RateDot(const KePhysicsSolverConstraint& row, const KePhysTransformRate* rateA,
                     const KePhysTransformRate* rateB)
{
    float jv = 0.0f;
    if (rateA) jv += row.m_direction.Dot3(rateA->m_linear) + row.m_angularA.Dot3(rateA->m_angular);
    if (rateB) jv += row.m_angularB.Dot3(rateB->m_angular) - row.m_direction.Dot3(rateB->m_linear);
    return jv;
}

inline float RelativeVelocityChange(const KePhysicsSolverConstraint& row)
{
    return RateDot(row, row.m_pBodyA ? &row.m_pBodyA->m_solverVelocityChange : nullptr,
                   row.m_pBodyB ? &row.m_pBodyB->m_solverVelocityChange : nullptr);
}

inline float RelativePseudoVelocity(const KePhysicsSolverConstraint& row)
{
    return RateDot(row, row.m_pBodyA ? &row.m_pBodyA->m_pseudoVelocity : nullptr,
                   row.m_pBodyB ? &row.m_pBodyB->m_pseudoVelocity : nullptr);
}

inline void ApplyImpulse(const KePhysicsSolverConstraint& row, float impulse, KePhysTransformRate* ioRateA,
                         KePhysTransformRate* ioRateB)
{
    if (ioRateA && row.m_pBodyA && !row.m_pBodyA->IsStatic())
    {
        ioRateA->m_linear += row.m_direction * (row.m_reaction.m_linearA * impulse * row.m_pBodyA->m_inverseMass);
        ioRateA->m_angular += row.m_inverseInertiaAngularA * (row.m_reaction.m_angularA * impulse);
    }
    if (ioRateB && row.m_pBodyB && !row.m_pBodyB->IsStatic())
    {
        ioRateB->m_linear -= row.m_direction * (row.m_reaction.m_linearB * impulse * row.m_pBodyB->m_inverseMass);
        ioRateB->m_angular += row.m_inverseInertiaAngularB * (row.m_reaction.m_angularB * impulse);
    }
}
}
