#pragma once

#include "engine/core/KeVector4.h"
#include "engine/physics/KeConstraintBallSocket.h"
#include "engine/physics/KeConstraintLimit.h"

// Two-axis hinge (a universal joint): a ball socket whose axis fixed in body A
// stays perpendicular to an axis fixed in body B, with an angle limit per
// axis. The trailer hangs on the towing car with one, car as body A. The
// limit on axis A follows the relative turn of the bodies about axis A; the
// limit on axis B always reads an angle of 0, so it only acts when its range
// leaves 0 out. Ownership and threads as KeConstraintBase.
class KeConstraintDoubleHinge : public KeConstraintBallSocket
{
public:
    KeConstraintDoubleHinge();

    // Ball-socket rows, the perpendicularity row, then the rows of the enabled limits.
    void SetupSolve(KeCoreArray<KePhysicsSolverConstraint>& ioRows, const KePhysicsTimeStep& step) override;

    // Axis A in body A's axes, axis B in body B's axes; both are normalised.
    void SetAxes(const KeVector4& axisA, const KeVector4& axisB);
    // Limits in radians, clamped into each limit's range (−π to +π).
    void SetAngleLimitsAxisA(float minAngle, float maxAngle);
    void SetAngleLimitsAxisB(float minAngle, float maxAngle);
    // Current hinge angles in radians (angle B is always 0).
    void GetBothAngles(float& outAngleA, float& outAngleB) const;

    KeVector4 m_localAxisA{0.0f, 1.0f, 0.0f, 0.0f};
    KeVector4 m_localAxisB{1.0f, 0.0f, 0.0f, 0.0f};
    KeVector4 m_worldAxisA{0.0f, 1.0f, 0.0f, 0.0f};
    KeVector4 m_worldAxisB{1.0f, 0.0f, 0.0f, 0.0f};
    KeConstraintLimit m_limitA;
    KeConstraintLimit m_limitB;
};
