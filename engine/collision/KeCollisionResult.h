#pragma once

#include <cstdint>
#include <utility>

#include "engine/collision/KeCollisionPoint.h"

class KeCollisionObject;
struct KeCollisionPointContact;

// The persistent contact points between two collision objects. Owned by the
// result pair manager, which reuses result slots; the point slots live in
// the result and are reused (swap with last on removal), so steady contact
// allocates nothing. Used under the world lock or by the physics step.
class KeCollisionResult
{
public:
    KeCollisionResult() = default;

    // Makes the contact a point of this result (merging within the merge
    // distance) and tells both listeners. objectOfPointB says which object the
    // contact's point B lies on; a reversed contact is swapped first.
    // Returns null, telling no listener, when the result already holds its
    // k_maxPoints points and the contact would spread them less (see
    // GetInsertPoint).
    KeCollisionPoint* AddNewPoint(KeCollisionObject* objectOfPointB, KeCollisionPointContact& contact);
    // Nearest point within the merge distance of a local point on A; else a
    // new slot, or with k_maxPoints in use the slot of the point to replace
    // (outIsNew 1 for both). Null when the contact of that depth (m, positive
    // when penetrating) adds nothing to the points held.
    KeCollisionPoint* GetInsertPoint(const KeVector4& localPointOnA, float depth, uint32_t& outIsNew);
    // Drops points that drifted beyond the merge distance (or all when both objects are fixed).
    void RefreshPoints();
    // Count 0 with every slot back to the default materials.
    void Clear();
    void RemovePoint(uint32_t index);

    KeCollisionObject* GetObjectA() const { return m_pObjectA; }
    KeCollisionObject* GetObjectB() const { return m_pObjectB; }
    void SetObjects(KeCollisionObject* pA, KeCollisionObject* pB)
    {
        m_pObjectA = pA;
        m_pObjectB = pB;
    }
    uint32_t GetNumPoints() const { return m_count; }
    // Set for a result keyed by a mesh triangle: the contacts of one convex
    // object on a mesh are spread over several such results, and the result
    // store caps their points together (KeCollisionResultPairManager).
    uint32_t IsTriangleResult() const { return m_triangleResult; }
    void SetTriangleResult(uint32_t isTriangle) { m_triangleResult = isTriangle; }
    KeCollisionPoint& GetPoint(uint32_t index) { return m_points[index]; }
    const KeCollisionPoint& GetPoint(uint32_t index) const { return m_points[index]; }

    // A face resting on a face is held by four well-spread points; more only
    // share the same load, cost solver rows and let the pair's impulses
    // wander between them from step to step.
    static constexpr uint32_t k_maxPoints = 4;

private:
    // Which of the k_maxPoints points a new contact replaces, or 0xFFFFFFFF
    // when the new one is the one to leave out.
    uint32_t ChooseReplacedPoint(const KeVector4& localPointOnA, float depth) const;

    KeCollisionObject* m_pObjectA = nullptr;
    KeCollisionObject* m_pObjectB = nullptr;
    // The first m_count slots are in use. They lie in the result itself:
    // every step reads each point a few times, and a pile's thousands of
    // points, each a separate block behind a deque's map, cost those reads
    // cache misses. A point keeps its address while a listener adds
    // further points to the same result.
    KeCollisionPoint m_points[k_maxPoints];
    uint32_t m_count = 0;
    uint32_t m_triangleResult = 0;
};
