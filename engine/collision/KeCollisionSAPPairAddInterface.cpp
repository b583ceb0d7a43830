/*
 * Forwards overlap changes to the sweep-and-prune's own pair manager, with the same null user key
 * for adding and removing so that both name the same pair; a self-pair or an unset m_pSap is
 * ignored.
 */
#include "engine/collision/KeCollisionSAPPairAddInterface.h"

#include "engine/collision/KeCollisionSweepAndPrune.h"

void KeCollisionSAPPairAddInterface::AddPair(uint32_t handleA, uint32_t handleB, KeCollisionSapObject* a,
                                             KeCollisionSapObject* b)
{
    if (a == b || !m_pSap) return;
    m_pSap->GetPairManager().AddCollisionPair(handleA, handleB, a, b, nullptr);
}

void KeCollisionSAPPairAddInterface::RemovePair(uint32_t handleA, uint32_t handleB, KeCollisionSapObject* a,
                                                KeCollisionSapObject* b)
{
    if (a == b || !m_pSap) return;
    m_pSap->GetPairManager().RemovePair(handleA, handleB, nullptr);
}
