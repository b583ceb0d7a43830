#pragma once

#include <cstdint>

#include "engine/collision/KeCollisionRayBase.h"
#include "engine/collision/KeCollisionRayCastResult.h"

// Finds what a segment hits in its world: add it to the world once, then
// RayCast as often as needed. Hits go into a caller-owned array sorted by
// fraction (or one built-in slot). Casts allocate nothing. Cast by the
// thread that owns the world.
class KeCollisionRay : public KeCollisionRayBase, public KeCollisionRayCastTriangleListener
{
public:
    KeCollisionRay();

    // Null means the built-in slot; a capacity of 0 means 1.
    void SetResultPointers(KeCollisionRayCastResult* pResults, uint32_t capacity);
    // Casts from start along displacement against shapes whose collision type
    // shares a bit with the mask, skipping pIgnore. flags not 0 counts
    // triangles from both sides. Returns 1 when at least one hit was kept;
    // 0 with the results cleared when the ray is not in a world.
    uint32_t RayCast(const KeVector4& start, const KeVector4& displacement, uint32_t mask,
                     const KeCollisionObject* pIgnore, uint32_t flags);
    void ClearResults() override;

    KeCollisionRayCastResult* GetRayResultFillIn(float& fraction) override;
    void RayTestAllPairsObjectCallback(KeCollisionObject* pObject, KeCollisionShape* pShape, uint32_t handle) override;

    uint32_t GetHitCount() const { return m_count; }
    const KeCollisionRayCastResult& GetResult(uint32_t index) const { return m_pResults[index]; }

private:
    void TestShape(KeCollisionObject* pObject, KeCollisionShape* pShape, uint32_t handle);

    KeVector4 m_start;
    KeVector4 m_displacement;
    KeCollisionRayCastResult* m_pResults;
    uint32_t m_capacity = 1;
    uint32_t m_count = 0;
    uint32_t m_flags = 0;
    KeCollisionRayCastResult m_builtIn;
};
