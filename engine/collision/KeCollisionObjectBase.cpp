/*
 * Ties an object's unique id to its visibility: showing takes an id from the world and hiding
 * returns it. Repeated calls change nothing, because each branch first checks whether an id is
 * held.
 */
#include "engine/collision/KeCollisionObjectBase.h"

#include "engine/collision/KeCollisionWorld.h"

KeCollisionObjectBase::KeCollisionObjectBase() = default;

KeCollisionObjectBase::~KeCollisionObjectBase() = default;

void KeCollisionObjectBase::UpdateSAPVisibility(uint32_t visible)
{
    if (!m_pWorld) return;
    if (visible && m_uniqueId == k_noUniqueId)
    {
        // The world refuses ids beyond its limit; the object then stays without one.
        const uint32_t id = m_pWorld->GetUniqueID();
        m_uniqueId = id == KeCollisionWorld::k_noId ? k_noUniqueId : (uint16_t)id;
    }
    else if (!visible && m_uniqueId != k_noUniqueId)
    {
        m_pWorld->RemoveUniqueID(m_uniqueId);
        m_uniqueId = k_noUniqueId;
    }
}
