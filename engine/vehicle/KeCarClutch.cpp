/*
 * Passes torque between the engine side and the gearbox child, limited by how far the clutch is
 * closed. UpdateFrameClutchValue turns pedal, automatic clutch and launch throttle into
 * m_engagement and m_coupling. CalculateAccelerations then applies the torque from
 * UpdateClutchInternal to the child, lets the child solve, and applies the reaction to the clutch
 * itself. The engagement is worked out again only after m_needsUpdate has been set.
 */
#include "engine/vehicle/KeCarClutch.h"

#include <algorithm>
#include <cmath>

#include "engine/physics/KePhysicsTimeStep.h"

void KeCarClutch::OnCreate(const KeCarClutchSetup* setup, KeCarDrivelineComponent* gearbox, float maxRpm)
{
    m_pSetup = setup;
    m_maxRpm = maxRpm;
    SetChild(0, gearbox);
}

void KeCarClutch::UpdateSetup()
{
    KeCarDrivelineComponent::UpdateSetup();
    m_ratio = m_inverseRatio = 1.0f;
    if (!m_pSetup) return;
    m_inertia = m_pSetup->m_inertia;
    m_inverseInertia = SafeInverse(m_inertia);
}

void KeCarClutch::Reset()
{
    KeCarDrivelineComponent::Reset();
    m_slipping = 0;
    m_needsUpdate = 1;
    m_engagement = 0.0f;
    m_pedal = 0.0f;
    m_autoClutch = 1.0f;
    m_launchThrottle = 0.0f;
}

KeCarDrivelineComponent* KeCarClutch::Root()
{
    KeCarDrivelineComponent* node = this;
    while (node->m_pParent) node = node->m_pParent;
    return node;
}

void KeCarClutch::UpdateFrameClutchValue(float dt)
{
    if (!m_needsUpdate || !m_pSetup) return;
    // The more open of the two wins: pedal 0.3 with automatic clutch 0.6 gives an engagement of
    // 0.4.
    const float open = std::max(m_pedal, m_autoClutch);
    m_engagement = 1.0f - open;
    m_needsUpdate = 0;
    if (m_launchThrottle > 0.0f)
    {
        // The launch window is where an engine at full throttle holds while
        // the clutch slips; at part throttle the engine never revs that high
        // and the clutch would never close (at 20 % a rally engine stops near
        // 2,700 rpm, below a window from 4,250 rpm), so the window scales
        // with the launch throttle. Full throttle keeps it as it is.
        const float rpm = (m_rotationVelocity + m_rotationAcceleration * dt) * 9.549296f;
        const float scale = std::min(m_launchThrottle, 1.0f);
        // With m_maxRpm 8000, ratios 0.5 and 0.95 and launch throttle 0.5, the window runs from
        // 2000 to 3800 rpm, so 2900 rpm gives f = 0.5.
        const float hi = m_maxRpm * m_pSetup->m_launchMaxRpmRatio * scale;
        const float lo = m_maxRpm * m_pSetup->m_launchMinRpmRatio * scale;
        float f = 0.0f;
        if (rpm > hi)
            f = 1.0f;
        else if (rpm > lo && hi > lo)
            f = (rpm - lo) / (hi - lo);
        m_engagement = f * (1.0f - open);
    }
    m_coupling = m_engagement;
    Root()->CalculateTrainInertias();
}

void KeCarClutch::UpdateClutchInternal(float dt, unsigned int engineSide)
{
    KeCarDrivelineComponent* child = m_pChildren[0];
    if (!(dt > 0.0f)) return;
    const float w1 = m_rotationVelocity + m_rotationAcceleration * dt;
    const float w2 = child->m_rotationVelocity + dt * child->m_rotationAcceleration;
    // Torque that would bring both sides to one speed by the end of the step: 10 rad/s apart,
    // train inertia 0.2 and dt 0.01 give 200 N m.
    float T = (w1 - child->m_ratio * w2) / dt * m_trainInertia;
    const float limit = m_engagement * m_pSetup->m_maxTorque;
    if (std::fabs(T) > limit)
    {
        m_slipping = 1;
        T = T < 0.0f ? -limit : limit;
    }
    const float a = T * m_inverseTrainInertia;
    if (engineSide)
        m_rotationAcceleration -= a;
    else
        child->m_rotationAcceleration += a * child->m_inverseRatio;
}

void KeCarClutch::CalculateAccelerations(const KePhysicsTimeStep& step)
{
    KeCarDrivelineComponent* child = m_pChildren[0];
    if (!child || !m_pSetup) return;
    m_slipping = 0;
    UpdateFrameClutchValue(step.m_step);
    if (m_engagement == 0.0f) m_slipping = 1;
    // The child must receive its torque before it solves; the second call then uses the solved
    // acceleration for the engine side.
    if (m_coupling != 0.0f) UpdateClutchInternal(step.m_step, 0);
    child->CalculateAccelerations(step);
    if (m_coupling != 0.0f) UpdateClutchInternal(step.m_step, 1);
}

void KeCarClutch::SetRotationVelocity(float velocity, unsigned int flags)
{
    // Brings the engagement up to date first, because the 0.5 tests below decide whether speed
    // passes through the clutch.
    UpdateFrameClutchValue(0.0f);
    if (!(flags & 1u))
        m_rotationVelocity = velocity;
    else if (m_engagement > 0.5f)
    {
        if (m_pParent) m_pParent->SetRotationVelocity(m_ratio * velocity, 1);
        m_rotationVelocity = velocity;
    }
    if ((flags & 2u) && m_engagement > 0.5f)
        for (KeCarDrivelineComponent* c : m_pChildren)
            if (c) c->SetRotationVelocity(velocity * c->m_inverseRatio, 2);
}
