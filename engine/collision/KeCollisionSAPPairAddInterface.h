#pragma once

#include <cstdint>

class KeCollisionSapObject;
class KeCollisionSweepAndPrune;

// Where the broad phase sends the pairs that start or stop overlapping. The
// base stores them in the broad phase's own pair list; the collision world
// routes phantom pairs elsewhere. Called with the broad-phase lock held.
class KeCollisionSAPPairAddInterface
{
public:
    virtual ~KeCollisionSAPPairAddInterface() = default;
    virtual void AddPair(uint32_t handleA, uint32_t handleB, KeCollisionSapObject* a, KeCollisionSapObject* b);
    virtual void RemovePair(uint32_t handleA, uint32_t handleB, KeCollisionSapObject* a, KeCollisionSapObject* b);

    void SetSweepAndPrune(KeCollisionSweepAndPrune* pSap) { m_pSap = pSap; }
    KeCollisionSweepAndPrune* GetSweepAndPrune() const { return m_pSap; }

protected:
    KeCollisionSweepAndPrune* m_pSap = nullptr;
};
