/*
 * Turns an angle outside its range into a single angular row for the solver. SetupSolveAngular
 * picks the side that was reached and stores it with the error; InternalSolve reads both to set
 * the bias and the direction the impulse may push, so they must be current before it runs.
 */
#include "engine/physics/KeConstraintLimit.h"

#include <algorithm>
#include <numbers>

#include "engine/collision/KeCollisionGlobals.h"
#include "engine/physics/KePhysicsBody.h"
#include "engine/physics/KePhysicsSolverConstraint.h"
#include "engine/physics/KePhysicsTimeStep.h"

KeConstraintLimit::KeConstraintLimit(float rangeMin, float rangeMax)
    : m_lower(std::numbers::pi_v<float>), m_upper(-std::numbers::pi_v<float>), m_rangeMin(rangeMin),
      m_rangeMax(rangeMax)
{
}

void KeConstraintLimit::SetupSolveAngular(KePhysicsBody* a, KePhysicsBody* b,
                                          KeCoreArray<KePhysicsSolverConstraint>& ioRows,
                                          const KePhysicsTimeStep& step, float angle, const KeVector4& axis)
{
    if (!IsEnabled()) return;
    float reference;
    // Equality counts as outside, so a locked axis with lower = upper never reaches the inside
    // case and is held even at an error of 0.
    if (angle <= m_lower)
    {
        m_state = 1;
        reference = m_lower;
    }
    else if (angle >= m_upper)
    {
        m_state = 2;
        reference = m_upper;
    }
    else
    {
        m_state = 0;
        return;
    }
    // Never positive at the lower limit, never negative at the upper: 0.05 rad below lower gives
    // −0.05, which becomes a bias of 0.4 · −0.05 · 60 = −1.2 rad/s at 1/60 s.
    m_error = angle - reference;
    KePhysicsSolverConstraint* row = KePhysicsSolverConstraint::AppendRow(ioRows);
    if (row) InternalSolve(a, b, *row, step, axis, 1);
}

void KeConstraintLimit::InternalSolve(KePhysicsBody* a, KePhysicsBody* b, KePhysicsSolverConstraint& ioRow,
                                      const KePhysicsTimeStep& step, const KeVector4& axis, unsigned int angular)
{
    // Only angular limits exist; the flag is kept for the row's signature.
    (void)angular;
    ioRow.SetupAngular(a, b, axis, nullptr);
    if (!IsEnabled() || m_state == 0) return;

    // Baumgarte correction of the angle error with the stiffer limit factor
    // (0.4): a limit must not be pushed through by a steady torque.
    float bias = g_CollisionGlobals.m_limitBiasFactor * m_error * step.m_inverseStep;
    const bool locked = m_lower == m_upper;
    constexpr float big = KePhysicsSolverConstraint::k_impulseLimit;
    if (locked)
    {
        ioRow.m_lowerLimit = -big;
        ioRow.m_upperLimit = big;
    }
    else if (m_state == 1)
    {
        ioRow.m_lowerLimit = -big;
        ioRow.m_upperLimit = 0.0f;
    }
    else
    {
        ioRow.m_lowerLimit = 0.0f;
        ioRow.m_upperLimit = big;
    }

    if (m_bounce > 0.0f && !locked)
    {
        KeVector4 wA, wB;
        if (a) wA = a->m_velocity.m_angular;
        if (b) wB = b->m_velocity.m_angular;
        const float omega = (wA - wB).Dot3(axis);
        // The stronger of the two speeds wins and they are not summed: bias −1.2, omega 4 and
        // bounce 0.5 give a target of −2 rad/s.
        if (m_state == 1 && omega > 0.0f) bias = std::min(bias, -omega * m_bounce);
        if (m_state == 2 && omega < 0.0f) bias = std::max(bias, -omega * m_bounce);
    }
    ioRow.m_penetrationTarget = bias;
}
