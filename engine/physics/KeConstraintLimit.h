#pragma once

#include "engine/core/KeCoreArray.h"
#include "engine/core/KeVector4.h"

class KePhysicsBody;
struct KePhysicsSolverConstraint;
struct KePhysicsTimeStep;

// One angle limit of a joint axis: a one-sided angular row that only pushes
// back once the angle leaves [lower, upper]. A new limit has lower = +π and
// upper = −π, which disables it until the owner sets a range. Lower = upper
// locks the axis in both directions. Plain member of its joint; game thread.
class KeConstraintLimit
{
public:
    KeConstraintLimit(float rangeMin, float rangeMax);

    // 1 while lower ≤ upper.
    unsigned int IsEnabled() const { return m_lower <= m_upper ? 1u : 0u; }
    // Recomputes the state from the angle (rad) and appends a limit row when outside the range.
    void SetupSolveAngular(KePhysicsBody* a, KePhysicsBody* b, KeCoreArray<KePhysicsSolverConstraint>& ioRows,
                           const KePhysicsTimeStep& step, float angle, const KeVector4& axis);
    // Fills one angular row: bias, one-sided impulse range and bounce.
    void InternalSolve(KePhysicsBody* a, KePhysicsBody* b, KePhysicsSolverConstraint& ioRow,
                       const KePhysicsTimeStep& step, const KeVector4& axis, unsigned int angular);

    float m_lower;          // rad
    float m_upper;          // rad
    float m_error = 0.0f;   // rad beyond the limit at the last set-up
    float m_rangeMin;       // rad; the limits are clamped into [rangeMin, rangeMax]
    float m_rangeMax;
    unsigned int m_state = 0;   // 0 inside, 1 at or below lower, 2 at or above upper
    float m_bounce = 0.0f;      // fraction of the closing angular speed sent back
};
