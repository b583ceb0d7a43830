#pragma once

#include "engine/core/KeCorePtrArray.h"
#include "engine/core/KeMatrix4.h"

class KeCollisionWorld;
class KePhysicsBody;

// A timed weapon effect that remembers the bodies it has already affected, so
// each is affected once per triggering. Owned by its weapon; game thread only.
class WeaponEffectBase
{
public:
    WeaponEffectBase();
    virtual ~WeaponEffectBase() = default;

    // Starts the effect for duration seconds.
    void Trigger(float duration);
    // Counts the time down; the effect ends when it runs out, and acts while it runs.
    void Update(float dt);
    unsigned int HasAffectedBody(const KePhysicsBody* body) const;
    void AddAffectedBody(KePhysicsBody* body);

    // Time, duration and the affected bodies cleared.
    virtual void Reset();
    virtual void OnActivate() {}
    virtual void OnDeactivate() {}
    virtual void OnUpdate(float) {}
    // Joins world (null: leaves its world).
    virtual void AddToWorld(KeCollisionWorld*) {}
    // Developer drawing into the installed collision debug renderer.
    virtual void RenderDebug() const {}

    float GetTimeRemaining() const { return m_fTimeRemaining; }
    float GetDuration() const { return m_fDuration; }
    unsigned int GetAffectedCount() const { return m_affected.GetCount(); }
    KePhysicsBody* GetAffectedBody(unsigned int i) const { return i < m_affected.GetCount() ? m_affected[i] : nullptr; }

    KeMatrix4 m_mTransform;   // translation: the effect's centre

protected:
    float m_fTimeRemaining;   // s
    float m_fDuration;        // s
    KeCorePtrArray<KePhysicsBody> m_affected;
};
