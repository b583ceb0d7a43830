/*
 * Divides the incoming torque between two children and pulls their speeds together with a
 * limited-slip lock. CalculateAccelerations gathers the input torque and the children's own share,
 * then CalculateLSD sets the children's accelerations, lets them solve and takes this part's
 * acceleration from theirs. Both rely on the train inertias being current.
 */
#include "engine/vehicle/KeCarDifferential.h"

#include <algorithm>
#include <cmath>

#include "engine/physics/KePhysicsTimeStep.h"

void KeCarDifferential::OnCreate(const KeCarDifferentialSetup* setup, KeCarDrivelineComponent* child0,
                                 KeCarDrivelineComponent* child1)
{
    m_pSetup = setup;
    SetChild(0, child0);
    SetChild(1, child1);
}

void KeCarDifferential::UpdateSetup()
{
    KeCarDrivelineComponent::UpdateSetup();
    if (!m_pSetup) return;
    if (m_pSetup->m_type == 0)
    {
        m_ratio = m_pSetup->m_finalDriveRatio;
        m_inverseRatio = SafeInverse(m_ratio);
    }
    else
        m_ratio = m_inverseRatio = 1.0f;
    m_inertia = m_pSetup->m_inertia;
    m_inverseInertia = SafeInverse(m_inertia);
}

void KeCarDifferential::CalculateAccelerations(const KePhysicsTimeStep& step)
{
    if (!m_pSetup || !m_pChildren[0] || !m_pChildren[1])
    {
        KeCarDrivelineComponent::CalculateAccelerations(step);
        return;
    }
    const float Tin = m_rotationAcceleration * m_trainInertia;
    const float q = SafeInverse(m_ratio * m_ratio);
    float T[2] = {0.0f, 0.0f};
    for (unsigned int i = 0; i < 2; ++i)
    {
        const KeCarDrivelineComponent* child = m_pChildren[i];
        // A child with zero coupling contributes nothing here, and CalculateLSD sets no
        // acceleration on it either.
        if (child->m_coupling != 0.0f) T[i] = q * child->GetRecurseRotationAccel() * child->m_trainInertia;
    }
    const float split = m_pSetup->m_type == 0 ? m_pSetup->m_frontShare : 0.5f;
    CalculateLSD(step, Tin, T[0], T[1], split);
}

void KeCarDifferential::CalculateLSD(const KePhysicsTimeStep& step, float Tin, float T0, float T1, float split)
{
    KeCarDrivelineComponent* c0 = m_pChildren[0];
    KeCarDrivelineComponent* c1 = m_pChildren[1];
    const float dt = step.m_step;
    float a0 = (Tin * split + T0) * m_inverseTrainInertia * c0->m_inverseRatio;
    float a1 = ((1.0f - split) * Tin + T1) * m_inverseTrainInertia * c1->m_inverseRatio;
    const float d = (c1->m_rotationVelocity + a1 * dt) - (c0->m_rotationVelocity + a0 * dt);
    const float need = dt > 0.0f ? d / dt : 0.0f;
    float lock = 0.0f;
    // With all torque going to one child there is no pair to lock together, so a split of 0 or 1
    // stays open.
    if (split != 0.0f && split != 1.0f)
        lock = Tin > 0.0f ? m_pSetup->m_throttleLockingRatio : m_pSetup->m_offThrottleLockingRatio;
    lock *= m_lockFactor;
    const float window = m_pSetup->m_speedDifferenceForMaxLock - m_pSetup->m_speedDifferenceForNoLock;
    // Speeds 4 rad/s apart with limits 2 and 6 give w = 0.5; with lock 1 each side then moves by 1
    // rad/s, leaving 2. An empty window gives w = 1 at any difference.
    const float w = window > 0.0f
                        ? std::min(std::max((std::fabs(d) - m_pSetup->m_speedDifferenceForNoLock) / window, 0.0f), 1.0f)
                        : 1.0f;
    const float L = std::min(std::max(lock * w, 0.0f), 1.0f);
    if (c0->m_coupling != 0.0f)
    {
        a0 += need * 0.5f * L;
        c0->m_rotationAcceleration = a0;
    }
    if (c1->m_coupling != 0.0f)
    {
        a1 -= need * 0.5f * L;
        c1->m_rotationAcceleration = a1;
    }
    c0->CalculateAccelerations(step);
    c1->CalculateAccelerations(step);
    m_rotationAcceleration = split * c0->m_rotationAcceleration * c0->m_ratio +
                             (1.0f - split) * c1->m_rotationAcceleration * c1->m_ratio;
    // Written after the children have solved, so the coupling tests above work with the values
    // held on entry.
    c0->m_coupling = split;
    c1->m_coupling = 1.0f - split;
}
