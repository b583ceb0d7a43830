/*
 * Adds the air's forces to a body: drag and lift from a front and a rear wing, then drag on the
 * chassis. The wings look up their coefficients by angle of attack in two curves that
 * CalcDragCoeffMultipleCurves fills, and give no force until it has run. OnCreate must supply the
 * setup and body first, or ApplyForces does nothing. Forces are recomputed from the body's current
 * velocity at each call.
 */
#include "engine/vehicle/KeCarAerodynamics.h"

#include <algorithm>
#include <cmath>

#include "engine/physics/KePhysicsBody.h"

namespace
{
const float k_PI = 3.14159265f;
const unsigned int k_SHAPE_POINTS = 60;
}

KeCarAerodynamicsSetup::KeCarAerodynamicsSetup()
{
    m_frontWing = {1, 0.0f, 0.136f, 2.11f, 2.0f, 1.45f, -30.0f};
    m_rearWing = {1, 0.0f, 0.85f, -2.08f, 2.25f, 1.85f, -30.0f};
}

KeCarAerodynamics::KeCarAerodynamics() : KeCarComponent("Aerodynamics") {}

void KeCarAerodynamics::OnCreate(const KeCarAerodynamicsSetup* setup, KePhysicsBody* body)
{
    m_pSetup = setup;
    m_pBody = body;
}

void KeCarAerodynamics::Reset()
{
    m_chassisForce = KeVector4();
    m_airSpeedScale = m_dragScale = m_rearOffsetScale = 1.0f;
}

void KeCarAerodynamics::CalcDragCoeffMultipleCurves()
{
    float drag[k_SHAPE_POINTS];
    float lift[k_SHAPE_POINTS];
    for (unsigned int i = 0; i < k_SHAPE_POINTS; ++i)
    {
        // The step is a full turn divided by 59, so the last of the 60 samples lands on the upper
        // limit set below.
        const float t = float(i) * 0.10649467f;
        lift[i] = std::sin(2.0f * t);
        const float u = (t > k_PI ? t - k_PI : t) / k_PI;
        const float s = t > k_PI ? -1.0f : 1.0f;
        const float e = 2.0f * u - 1.0f;
        // A bell over each half turn: 1 in the middle, where e is 0, and 0 at both ends, where 20
        // to the power -1 cancels the 0.05. The second half turn is negative.
        drag[i] = s * (std::pow(20.0f, -(e * e)) - 0.05f) * 1.0526316f;
    }
    m_dragShape.Initialise(k_SHAPE_POINTS, drag);
    m_dragShape.SetXLimits(0.0f, 2.0f * k_PI);
    m_liftShape.Initialise(k_SHAPE_POINTS, lift);
    m_liftShape.SetXLimits(0.0f, 2.0f * k_PI);
}

void KeCarAerodynamics::GetDragForcesLocalOnWing(const KeCarAerodynamicsWingSetup& wing, const KeVector4& v,
                                                 KeVector4& outDrag, KeVector4& outLift, float rho) const
{
    const float speed = v.Length3();
    const KeVector4 d = speed > 0.0f ? v * (1.0f / speed) : KeVector4();
    // Rounding can push d.z just past 1, for which acos would return NaN.
    const float a = std::acos(std::min(std::max(d.z, -1.0f), 1.0f));
    // For level forward flow a is 0, so a wing at -30 degrees wraps to 330. Both shapes are
    // negative there: with positive coefficients the drag opposes the motion and the lift presses
    // down.
    float attack = wing.m_angle * (k_PI / 180.0f) - a * (d.y < 0.0f ? -1.0f : 1.0f);
    if (attack < 0.0f)
        attack += 2.0f * k_PI;
    else if (attack > 2.0f * k_PI)
        attack -= 2.0f * k_PI;
    // At 30 m/s and a density of 1.2 this is 540. At rest it is 0, which removes both forces.
    const float q = 0.5f * rho * speed * speed;
    const float dragShape = m_dragShape.GetCount() >= 2 ? m_dragShape.SmoothLookup(attack) : 0.0f;
    const float liftShape = m_liftShape.GetCount() >= 2 ? m_liftShape.SmoothLookup(attack) : 0.0f;
    outDrag = d * (q * dragShape * wing.m_dragCoeff);
    outLift = d.Cross3(KeVector4(1.0f, 0.0f, 0.0f, 0.0f)) * (q * liftShape * wing.m_liftCoeff);
}

void KeCarAerodynamics::UpdateWing(const KeCarAerodynamicsWingSetup& wing, float rho, unsigned int index)
{
    m_wingForce[index] = KeVector4();
    if (!wing.m_enabled) return;
    const KeMatrix4& frame = m_pBody->m_frame;
    float z = wing.m_positionZ;
    // Only wings behind the body's origin have their lever arm scaled.
    if (z < 0.0f) z *= m_rearOffsetScale;
    const KeVector4 r = frame.r[0] * wing.m_positionX + frame.r[1] * wing.m_positionY + frame.r[2] * z;
    const KeVector4 pointVelocity = m_pBody->m_velocity.m_linear + m_pBody->m_velocity.m_angular.Cross3(r);
    const KeVector4 local =
        KeVector4(0.0f, pointVelocity.Dot3(frame.r[1]), pointVelocity.Dot3(frame.r[2]), 0.0f) * m_airSpeedScale;
    KeVector4 drag, lift;
    GetDragForcesLocalOnWing(wing, local, drag, lift, rho);
    const KeVector4 worldDrag = frame.r[0] * drag.x + frame.r[1] * drag.y + frame.r[2] * drag.z;
    const KeVector4 worldLift = frame.r[0] * lift.x + frame.r[1] * lift.y + frame.r[2] * lift.z;
    m_wingForce[index] = worldDrag * m_dragScale + worldLift;
    // Applied at the wing's offset, so it also pitches the body.
    m_pBody->AddWorldForce(m_wingForce[index], r);
}

void KeCarAerodynamics::ApplyForces()
{
    if (!m_pSetup || !m_pBody) return;
    UpdateWing(m_pSetup->m_frontWing, 1.2f, 0);
    UpdateWing(m_pSetup->m_rearWing, 1.2f, 1);
    const KeVector4 v = m_pBody->m_velocity.m_linear;
    const KeMatrix4& frame = m_pBody->m_frame;
    if (m_pSetup->m_chassisDragAlongVelocity)
    {
        const float speed = v.Length3();
        const float s = m_airSpeedScale * speed;
        // The factor 0.6 is half the density of 1.2 used for the wings; at 20 m/s the force is
        // -240 times the drag coefficient.
        m_chassisForce = speed > 0.0f ? v * (1.0f / speed) * (m_pSetup->m_chassisDragZ * s * s * -0.6f * m_dragScale)
                                      : KeVector4();
    }
    else
    {
        // Each axis' drag takes the sign of the velocity along it, so it opposes the
        // motion also when reversing or sliding sideways.
        const float lx = v.Dot3(frame.r[0]) * m_airSpeedScale;
        const float ly = v.Dot3(frame.r[1]) * m_airSpeedScale;
        const float lz = v.Dot3(frame.r[2]) * m_airSpeedScale;
        const float k = -0.6f * m_dragScale;
        m_chassisForce = frame.r[0] * (m_pSetup->m_chassisDragX * lx * std::fabs(lx) * k) +
                         frame.r[1] * (m_pSetup->m_chassisDragY * ly * std::fabs(ly) * k) +
                         frame.r[2] * (m_pSetup->m_chassisDragZ * lz * std::fabs(lz) * k);
    }
    m_chassisForce.w = 0.0f;
    m_pBody->AddWorldForce(m_chassisForce);
}
