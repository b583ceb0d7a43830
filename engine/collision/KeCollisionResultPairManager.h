#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "engine/collision/KeCollisionPairManager.h"
#include "engine/collision/KeCollisionResult.h"

class KeCollisionObject;
struct KeCollisionResultInfo;

// The contact results of a world: a pair store keyed by the two objects'
// unique ids and a user key, whose pairs index a reusable array of results.
// Owned by the collision world and used under its lock; the physics world
// and solver read it in pair order during the step.
class KeCollisionResultPairManager : public KeCollisionPairManager
{
public:
    KeCollisionResultPairManager() = default;
    ~KeCollisionResultPairManager() override = default;

    // Finds or creates the result of (A, B, key) and tells A's then B's
    // listener. Returns null, telling no one, when either object has no
    // unique id, both have the same id, or the store cannot grow.
    KeCollisionResult* AddResult(const KeCollisionResultInfo& info, void* key);
    // Drops every result and pair that involves the object.
    void RemoveResult(KeCollisionObject* pObject);
    // Refreshes every result's points and drops the results left empty.
    void UpdateResults();

    void Empty() override;
    uint32_t GrowTo(uint32_t capacity) override;

    KeCollisionResult& GetResult(uint32_t resultIndex) { return m_results[resultIndex]; }
    // The result of the pair at an index of the pair list (null if it has none).
    KeCollisionResult* GetResultOfPair(uint32_t pairIndex);

private:
    std::deque<KeCollisionResult> m_results;   // stable addresses: listeners may add results while one is in use
    std::vector<uint32_t> m_freeResults;
};
