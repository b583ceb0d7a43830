#include "engine/collision/KeCollisionRayBase.h"

#include <vector>

#include "engine/collision/KeCollisionShape.h"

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
        if (!other->IsKind(KIND_COLLISION_OBJECT) || other == pIgnore || !other->IsEnabled()) continue;
        KeCollisionShape* shape = other->GetShape();
        if (!shape || (shape->GetCollisionType() & mask) == 0) continue;
        RayTestAllPairsObjectCallback(other, shape, otherHandle);
    }
}
