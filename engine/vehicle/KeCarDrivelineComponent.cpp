/*
 * Gives the driveline nodes their shared recursion: speeds, accelerations and inertias travel
 * along the parent and child links and are rescaled by the ratio at each link. Speeds and
 * accelerations scale with the ratio, inertias with its square. A coupling of zero cuts a link for
 * the inertia sums, while the other walks still cross it.
 */
#include "engine/vehicle/KeCarDrivelineComponent.h"

#include "engine/physics/KePhysicsTimeStep.h"

void KeCarDrivelineComponent::UpdateSetup()
{
    for (KeCarDrivelineComponent* child : m_pChildren)
        if (child) child->UpdateSetup();
}

void KeCarDrivelineComponent::Reset()
{
    m_rotationVelocity = 0.0f;
    m_rotationAcceleration = 0.0f;
    for (KeCarDrivelineComponent* child : m_pChildren)
        if (child) child->Reset();
}

void KeCarDrivelineComponent::SetRotationVelocity(float velocity, unsigned int flags)
{
    // The upward call passes bit 1 alone and the downward one bit 2 alone, so a change never comes
    // back to the node that sent it. At ratio 2.75, 100 rad/s here becomes 275 at the parent.
    if ((flags & 1u) && m_pParent) m_pParent->SetRotationVelocity(m_ratio * velocity, 1);
    m_rotationVelocity = velocity;
    if (flags & 2u)
        for (KeCarDrivelineComponent* child : m_pChildren)
            if (child) child->SetRotationVelocity(velocity * child->m_inverseRatio, 2);
}

void KeCarDrivelineComponent::Integrate(const KePhysicsTimeStep& step)
{
    m_rotationVelocity += m_rotationAcceleration * step.m_step;
    for (KeCarDrivelineComponent* child : m_pChildren)
        if (child) child->Integrate(step);
}

void KeCarDrivelineComponent::ClearAccelerations()
{
    m_rotationAcceleration = 0.0f;
    for (KeCarDrivelineComponent* child : m_pChildren)
        if (child) child->ClearAccelerations();
}

void KeCarDrivelineComponent::CalculateAccelerations(const KePhysicsTimeStep& step)
{
    unsigned int count = 0;
    float sum = 0.0f;
    for (KeCarDrivelineComponent* child : m_pChildren)
    {
        if (!child) continue;
        // Each child starts from the parent's acceleration and may change it; the results then
        // return as an average. At ratio 2, 100 goes down as 50, and a child that ends at 40 hands
        // back 80.
        child->m_rotationAcceleration = m_rotationAcceleration * child->m_inverseRatio;
        child->CalculateAccelerations(step);
        sum += child->m_rotationAcceleration * child->m_ratio;
        ++count;
    }
    // A leaf keeps the acceleration its own reactions gave it.
    if (count) m_rotationAcceleration = sum / float(count);
}

void KeCarDrivelineComponent::SetChild(unsigned int index, KeCarDrivelineComponent* child)
{
    if (index > 1) return;
    m_pChildren[index] = child;
    if (child) child->m_pParent = this;
}

float KeCarDrivelineComponent::GetRecurseRotationAccel() const
{
    float sum = 0.0f;
    unsigned int count = 0;
    const float q = SafeInverse(m_ratio * m_ratio);
    for (KeCarDrivelineComponent* child : m_pChildren)
    {
        if (!child || child->m_coupling == 0.0f) continue;
        sum += q * child->GetRecurseRotationAccel();
        ++count;
    }
    if (count >= 2) sum /= float(count);
    return m_rotationAcceleration + sum;
}

float KeCarDrivelineComponent::ChildUp() const
{
    // Inertia of this node and its coupled subtree as felt on the parent's shaft: an inertia of 4
    // behind a ratio of 2 counts as 1.
    float sum = m_inertia;
    for (KeCarDrivelineComponent* child : m_pChildren)
        if (child && child->m_coupling > 0.0f) sum += child->m_coupling * child->ChildUp();
    return m_inverseRatio * m_inverseRatio * sum;
}

float KeCarDrivelineComponent::InputDown(float ratio) const
{
    // The opposite view, the inertia above as felt by a child whose ratio is passed in; the
    // parent's other child is left out.
    float sum = m_inertia;
    if (m_pParent && m_coupling > 0.0f) sum += m_coupling * m_pParent->InputDown(m_ratio);
    return ratio * ratio * sum;
}

void KeCarDrivelineComponent::CalculateTrainInertias()
{
    m_trainInertia = ChildUp() + (m_pParent ? m_pParent->InputDown(m_ratio) : 0.0f);
    // A zero total gives a large finite inverse instead of a division by zero.
    m_inverseTrainInertia = m_trainInertia != 0.0f ? 1.0f / m_trainInertia : 1e7f;
    for (KeCarDrivelineComponent* child : m_pChildren)
        if (child) child->CalculateTrainInertias();
}
