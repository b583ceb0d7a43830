/*
 * Keeps a joint and its bodies pointing at each other, and stops one body when the other is
 * teleported.
 */
#include "engine/physics/KeConstraintBase.h"

#include "engine/physics/KePhysicsBody.h"

KeConstraintBase::~KeConstraintBase()
{
    SetBodies(nullptr, nullptr);
}

void KeConstraintBase::ResetConstraint(unsigned int keepBodyA)
{
    // Moving a body resets its joints in turn; without the flag the two bodies would re-seat each
    // other without end.
    m_suppressReset = 1;
    OnResetConstraint(keepBodyA);
    m_suppressReset = 0;
}

void KeConstraintBase::OnResetConstraint(unsigned int keepBodyA)
{
    KePhysicsBody* moved = keepBodyA ? m_pBodyB : m_pBodyA;
    if (moved) moved->Reset();
}

void KeConstraintBase::SetBodies(KePhysicsBody* a, KePhysicsBody* b)
{
    // The old bodies must drop the joint before their pointers are overwritten.
    if (m_pBodyA) m_pBodyA->RemoveConstraint(this);
    if (m_pBodyB) m_pBodyB->RemoveConstraint(this);
    m_pBodyA = a;
    m_pBodyB = b;
    ResetRelativeRotation();
    if (m_pBodyA) m_pBodyA->AddConstraint(this);
    if (m_pBodyB) m_pBodyB->AddConstraint(this);
}

void KeConstraintBase::ResetRelativeRotation()
{
    if (!m_pBodyA || !m_pBodyB) return;
    m_relativeTransform = m_pBodyB->GetCentreTransform().OrthoInverse() * m_pBodyA->GetCentreTransform();
}
