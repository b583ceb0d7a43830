/*
 * Runs a countdown that Trigger starts and Update ends, calling the virtual hooks on the way, and
 * keeps a duplicate-free list of bodies until the next Reset.
 */
#include "game/vehicle/WeaponEffectBase.h"

WeaponEffectBase::WeaponEffectBase() : m_mTransform(KeMatrix4Identity), m_fTimeRemaining(0.0f), m_fDuration(0.0f) {}

void WeaponEffectBase::Trigger(float duration)
{
    // Must come first, as it zeroes the time and duration set next.
    Reset();
    m_fTimeRemaining = m_fDuration = duration;
    OnActivate();
}

void WeaponEffectBase::Update(float dt)
{
    if (m_fTimeRemaining > 0.0f)
    {
        m_fTimeRemaining -= dt;
        if (m_fTimeRemaining <= 0.0f)
        {
            m_fTimeRemaining = 0.0f;
            OnDeactivate();
        }
    }
    // Tested afresh, so the step that uses up the time skips OnUpdate unless OnDeactivate
    // triggered the effect again.
    if (m_fTimeRemaining > 0.0f)
        OnUpdate(dt);
}

unsigned int WeaponEffectBase::HasAffectedBody(const KePhysicsBody* body) const
{
    for (unsigned int i = 0; i < m_affected.GetCount(); ++i)
    {
        if (m_affected[i] == body)
            return 1;
    }
    return 0;
}

void WeaponEffectBase::AddAffectedBody(KePhysicsBody* body)
{
    if (body && !HasAffectedBody(body))
        m_affected.Add(body);
}

void WeaponEffectBase::Reset()
{
    m_fTimeRemaining = 0.0f;
    m_fDuration = 0.0f;
    m_affected.RemoveAll();
}
