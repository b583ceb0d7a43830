/*
 * Chooses the objects a ray has to be tested against and hands each one, with its shape and
 * broad-phase handle, to the derived class's RayTestAllPairsObjectCallback. RayTestAllPairs walks
 * the pairs the phantom already holds, while RayTestBox asks the sweep and prune for boxes near
 * the cast and applies the pair filter itself, as no pair was made. Both pass on enabled,
 * non-phantom collision objects other than pIgnore whose shape type shares a bit with the mask.
 */
#include "engine/collision/KeCollisionRayBase.h"

#include <vector>

#include "engine/collision/KeCollisionShape.h"
#include "engine/collision/KeCollisionSweepAndPrune.h"
#include "engine/collision/KeCollisionWorld.h"
#include "engine/core/KeAABB.h"

KeCollisionRayBase::KeCollisionRayBase()
{
    m_kindBits |= KIND_RAY;
}

void KeCollisionRayBase::RayTestAllPairs(const KeCollisionObject* pIgnore, uint32_t mask)
{
    // Pairs are read one at a time and re-bounded, as a listener may change the list.
    const uint32_t count = m_pairs.GetPairCount();
    for (uint32_t i = 0; i < count && i < m_pairs.GetPairCount(); ++i)
    {
        const KeCollisionPair pair = m_pairs.GetPair(i);
        uint32_t otherHandle = 0, ownHandle = 0;
        KeCollisionObject* other = OtherOf(pair, otherHandle, ownHandle);
        // A phantom is a query volume, never a surface: a ray passes through it.
        if (!other->IsKind(KIND_COLLISION_OBJECT) || other->IsKind(KIND_PHANTOM) || other == pIgnore ||
            !other->IsEnabled())
            continue;
        KeCollisionShape* shape = other->GetShape();
        if (!shape || (shape->GetCollisionType() & mask) == 0) continue;
        RayTestAllPairsObjectCallback(other, shape, otherHandle);
    }
}

bool KeCollisionRayBase::PassesPairFilter(const KeCollisionObject* other) const
{
    // The same test KeCollisionPhantom::AddCollisionPair makes of a new pair.
    uint32_t otherType = 0, otherFlags = 0;
    if (other->GetShape())
    {
        otherType = other->GetShape()->GetCollisionType();
        otherFlags = other->GetShape()->GetCollisionFlags();
    }
    else if (other->IsKind(KIND_PHANTOM))
    {
        otherType = static_cast<const KeCollisionPhantom*>(other)->GetOwnCollisionType();
        otherFlags = static_cast<const KeCollisionPhantom*>(other)->GetOwnCollisionFlags();
    }
    // Both sides must accept each other: a ray of type 1 with flags 6 passes an object of type 2
    // with flags 1, but not one with flags 4. An object with neither shape nor phantom kind keeps
    // zeros and fails.
    return (otherFlags & GetEffectiveCollisionType()) != 0 && (otherType & GetEffectiveCollisionFlags()) != 0;
}

void KeCollisionRayBase::RayTestBox(const KeAABB_MinMax& box, const KeCollisionObject* pIgnore, uint32_t mask)
{
    if (!m_pWorld) return;
    KeCollisionSweepAndPrune& sap = m_pWorld->GetSweepAndPrune();
    sap.QueryBox(box, m_queryHandles);
    // The loop runs over the member list itself, so a callback must not start another RayTestBox
    // on this ray, which would refill the list under the iteration.
    for (const uint32_t handle : m_queryHandles)
    {
        if (handle == m_ownHandle) continue;
        KeCollisionSapObject* user = sap.GetUser(handle);
        if (!user) continue;
        KeCollisionObjectBase* base = static_cast<KeCollisionObjectBase*>(user);
        if (base == this || !base->IsKind(KIND_COLLISION_OBJECT) || base->IsKind(KIND_PHANTOM)) continue;
        KeCollisionObject* other = static_cast<KeCollisionObject*>(base);
        if (other == pIgnore || !other->IsEnabled() || !PassesPairFilter(other)) continue;
        KeCollisionShape* shape = other->GetShape();
        if (!shape || (shape->GetCollisionType() & mask) == 0) continue;
        RayTestAllPairsObjectCallback(other, shape, handle);
    }
}
