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
// J·v of a row for the two bodies' rates; a row is a constraint or the
// solver's pass record, which carry the same direction and angular terms.
template <class Row>
inline float RateDot(const Row& row, const KePhysTransformRate* rateA, const KePhysTransformRate* rateB)
{
    float jv = 0.0f;
    if (rateA) jv += row.m_direction.Dot3(rateA->m_linear) + row.m_angularA.Dot3(rateA->m_angular);
    if (rateB) jv += row.m_angularB.Dot3(rateB->m_angular) - row.m_direction.Dot3(rateB->m_linear);
    return jv;
}

// Projected Gauss-Seidel's clamp: adds delta to the running total held to
// [lower, upper] and returns the part of delta that was taken.
inline float ClampIntoTotal(float delta, float& ioTotal, float lower, float upper)
{
    const float total = ioTotal + delta;
    if (total < lower)
    {
        delta = lower - ioTotal;
        ioTotal = lower;
    }
    else if (total > upper)
    {
        delta = upper - ioTotal;
        ioTotal = upper;
    }
    else
    {
        ioTotal = total;
    }
    return delta;
}

// The same clamp with no upper bound, for the penetration pass.
inline float ClampIntoTotalAbove(float delta, float& ioTotal, float lower)
{
    const float total = ioTotal + delta;
    if (total < lower)
    {
        delta = lower - ioTotal;
        ioTotal = lower;
    }
    else
    {
        ioTotal = total;
    }
    return delta;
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
