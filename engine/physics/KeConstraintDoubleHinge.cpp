#include "engine/physics/KeConstraintDoubleHinge.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/collision/KeCollisionGlobals.h"
#include "engine/physics/KePhysicsBody.h"
#include "engine/physics/KePhysicsSolverConstraint.h"
#include "engine/physics/KePhysicsTimeStep.h"

namespace
{
constexpr float k_pi = std::numbers::pi_v<float>;
}

KeConstraintDoubleHinge::KeConstraintDoubleHinge() : m_limitA(-k_pi, k_pi), m_limitB(-k_pi, k_pi) {}

void KeConstraintDoubleHinge::SetAxes(const KeVector4& axisA, const KeVector4& axisB)
{
    m_localAxisA = axisA.Xyz0().Normalised3();
    m_worldAxisA = m_localAxisA;
    m_localAxisB = axisB.Xyz0().Normalised3();
    m_worldAxisB = m_localAxisB;
}

void KeConstraintDoubleHinge::SetAngleLimitsAxisA(float minAngle, float maxAngle)
{
    m_limitA.m_lower = std::max(minAngle, m_limitA.m_rangeMin);
    m_limitA.m_upper = std::min(maxAngle, m_limitA.m_rangeMax);
}

void KeConstraintDoubleHinge::SetAngleLimitsAxisB(float minAngle, float maxAngle)
{
    m_limitB.m_lower = std::max(minAngle, m_limitB.m_rangeMin);
    m_limitB.m_upper = std::min(maxAngle, m_limitB.m_rangeMax);
}

void KeConstraintDoubleHinge::SetupSolve(KeCoreArray<KePhysicsSolverConstraint>& ioRows,
                                         const KePhysicsTimeStep& step)
{
    KeConstraintBallSocket::SetupSolve(ioRows, step);

    if (m_pBodyA) m_worldAxisA = m_pBodyA->GetCentreTransform().TransformDirection(m_localAxisA);
    if (m_pBodyB) m_worldAxisB = m_pBodyB->GetCentreTransform().TransformDirection(m_localAxisB);

    // Perpendicularity C = a·b = 0 for world axes a (of A) and b (of B). Its
    // rate is (wA − wB)·(a × b), so the row turns the bodies about
    // c = a × b⊥, where b⊥ is the part of b across a; the Baumgarte term
    // −β·(a·b)/h removes a fifth of the misalignment per step. Parallel axes
    // give c = 0: the row has no effective mass and does nothing.
    const KeVector4 perpendicular = m_worldAxisB - m_worldAxisA * m_worldAxisA.Dot3(m_worldAxisB);
    const KeVector4 c = m_worldAxisA.Cross3(perpendicular).Normalised3();
    KePhysicsSolverConstraint* row = KePhysicsSolverConstraint::AppendRow(ioRows);
    if (!row) return;
    row->SetupAngular(m_pBodyA, m_pBodyB, c, nullptr);
    row->m_penetrationTarget = -g_CollisionGlobals.m_biasFactor * m_worldAxisA.Dot3(m_worldAxisB) * step.m_inverseStep;

    if (!m_limitA.IsEnabled() && !m_limitB.IsEnabled()) return;
    float angleA = 0.0f;
    float angleB = 0.0f;
    GetBothAngles(angleA, angleB);
    if (m_limitA.IsEnabled()) m_limitA.SetupSolveAngular(m_pBodyA, m_pBodyB, ioRows, step, angleA, m_worldAxisA);
    if (m_limitB.IsEnabled()) m_limitB.SetupSolveAngular(m_pBodyA, m_pBodyB, ioRows, step, angleB, m_worldAxisB);
}

void KeConstraintDoubleHinge::GetBothAngles(float& outAngleA, float& outAngleB) const
{
    outAngleB = 0.0f;
    KeMatrix4 n = m_relativeTransform;
    const KeMatrix4 identity;
    const KeMatrix4& centreA = m_pBodyA ? m_pBodyA->GetCentreTransform() : identity;
    const KeMatrix4& centreB = m_pBodyB ? m_pBodyB->GetCentreTransform() : identity;
    n = n * centreB.OrthoInverse() * centreA;

    // Rotation part to a quaternion, branch on the trace as usual for this
    // row layout (N12 − N21 carries x).
    float x, y, z, w;
    const float trace = n.r[0].x + n.r[1].y + n.r[2].z;
    if (trace > 0.0f)
    {
        const float s = std::sqrt(trace + 1.0f);
        w = s * 0.5f;
        const float f = 0.5f / s;
        x = (n.r[1].z - n.r[2].y) * f;
        y = (n.r[2].x - n.r[0].z) * f;
        z = (n.r[0].y - n.r[1].x) * f;
    }
    else if (n.r[0].x > n.r[1].y && n.r[0].x > n.r[2].z)
    {
        const float s = std::sqrt(n.r[0].x - n.r[1].y - n.r[2].z + 1.0f);
        x = s * 0.5f;
        y = (n.r[0].y + n.r[1].x) / (2.0f * s);
        z = (n.r[0].z + n.r[2].x) / (2.0f * s);
        w = (n.r[1].z - n.r[2].y) / (2.0f * s);
    }
    else if (n.r[1].y > n.r[2].z)
    {
        const float s = std::sqrt(n.r[1].y - n.r[0].x - n.r[2].z + 1.0f);
        y = s * 0.5f;
        x = (n.r[0].y + n.r[1].x) / (2.0f * s);
        z = (n.r[1].z + n.r[2].y) / (2.0f * s);
        w = (n.r[2].x - n.r[0].z) / (2.0f * s);
    }
    else
    {
        const float s = std::sqrt(n.r[2].z - n.r[0].x - n.r[1].y + 1.0f);
        z = s * 0.5f;
        x = (n.r[0].z + n.r[2].x) / (2.0f * s);
        y = (n.r[1].z + n.r[2].y) / (2.0f * s);
        w = (n.r[0].y - n.r[1].x) / (2.0f * s);
    }

    // θ = 2·atan2(|v|, ±w), the sign chosen so that θ turns about +axis A.
    const KeVector4 v(x, y, z, 0.0f);
    const float signedW = v.Dot3(m_localAxisA) >= 0.0f ? w : -w;
    float theta = 2.0f * std::atan2(v.Length3(), signedW);
    if (theta > k_pi) theta -= 2.0f * k_pi;
    outAngleA = -theta;
}
