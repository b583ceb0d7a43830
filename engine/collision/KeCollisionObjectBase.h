#pragma once

#include <cstdint>

#include "engine/collision/KeCollisionSapObject.h"

class KeCollisionWorld;

// Every object a collision world holds (bodies, phantoms, rays). Carries the
// kind bits that say which class it is, the world it is in, its unique id
// (65535 while it has none) and the flags word. Owned by whoever created it;
// the world only points to it. Touched by the thread that owns its world.
class KeCollisionObjectBase : public KeCollisionSapObject
{
public:
    enum KindBits : uint32_t
    {
        KIND_SAP_OBJECT = 1,
        KIND_COLLISION_OBJECT = 2,
        KIND_PHANTOM = 4,
        KIND_RAY = 8,
        KIND_PHYSICS_BODY = 16,
        KIND_RIGID_BODY = 32
    };
    enum FlagBits : uint32_t
    {
        FLAG_ENABLED = 1,
        FLAG_ASLEEP = 2,
        FLAG_NO_FORCES = 4,
        FLAG_NOT_INTEGRATED = 8,
        FLAG_STATIC = FLAG_NO_FORCES | FLAG_NOT_INTEGRATED,
        FLAG_KEEP_IN_SAP = 16,   // the owner keeps it in the broad phase while disabled
        FLAG_OWNER_32 = 32
    };
    static constexpr uint16_t k_noUniqueId = 65535;

    KeCollisionObjectBase();
    ~KeCollisionObjectBase() override;

    // Takes or gives back the unique id; only while in a world.
    virtual void UpdateSAPVisibility(uint32_t visible);
    virtual void OnAddToWorld() {}
    virtual void OnRemoveFromWorld() {}
    virtual void OnRenderDebug() {}

    uint32_t GetKindBits() const { return m_kindBits; }
    bool IsKind(uint32_t bits) const { return (m_kindBits & bits) != 0; }
    KeCollisionWorld* GetWorld() const { return m_pWorld; }
    void SetWorld(KeCollisionWorld* pWorld) { m_pWorld = pWorld; }
    uint16_t GetUniqueID() const { return m_uniqueId; }
    uint32_t GetFlags() const { return m_flags; }
    void SetFlags(uint32_t flags) { m_flags = flags; }
    bool IsEnabled() const { return (m_flags & FLAG_ENABLED) != 0; }
    bool IsStatic() const { return (m_flags & FLAG_STATIC) == FLAG_STATIC; }
    bool IsAsleep() const { return (m_flags & FLAG_ASLEEP) != 0; }
    // Static or asleep.
    bool IsFixed() const { return IsStatic() || IsAsleep(); }

    uint64_t m_userWord64 = 0;
    uint32_t m_userWord32 = 0;

protected:
    uint32_t m_kindBits = KIND_SAP_OBJECT;
    KeCollisionWorld* m_pWorld = nullptr;
    uint16_t m_uniqueId = k_noUniqueId;
    uint32_t m_flags = FLAG_ENABLED | FLAG_STATIC | FLAG_OWNER_32;
};
