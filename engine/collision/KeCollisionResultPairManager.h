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
    // Refreshes every result's points, caps the points of each object pair's
    // triangle results together (see CapTriangleResults) and drops the
    // results left empty.
    void UpdateResults();

    void Empty() override;
    uint32_t GrowTo(uint32_t capacity) override;

    KeCollisionResult& GetResult(uint32_t resultIndex) { return m_results[resultIndex]; }
    // The result of the pair at an index of the pair list (null if it has none).
    KeCollisionResult* GetResultOfPair(uint32_t pairIndex);

private:
    // A convex object on a mesh gets one result per triangle it touches, each
    // with its own few points: a box across four cells would carry a dozen
    // points that share one load. Across the triangle results of one object
    // pair at most KeCollisionResult::k_maxPoints stay: the deepest, then
    // those spanning the largest area, older points winning ties so that
    // their stored impulses keep warm-starting the solver.
    void CapTriangleResults();

    struct TriangleResultRef
    {
        uint32_t m_objects;   // id0 | id1 << 16 of the pair
        uint32_t m_resultIndex;
    };
    std::vector<TriangleResultRef> m_triangleScratch;
    std::deque<KeCollisionResult> m_results;   // stable addresses: listeners may add results while one is in use
    std::vector<uint32_t> m_freeResults;
    uint32_t m_lastPair = k_none;   // index of the pair AddResult found or made last
};
