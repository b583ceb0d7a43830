#pragma once

#include <cstdint>
#include <vector>

#include "engine/collision/KeCollisionRayBase.h"
#include "engine/collision/KeCollisionRayCastResult.h"
#include "engine/collision/KeCollisionTriangleCallBack.h"

class KeCollisionRayGroup;

// One ray of a group. The owner sets the segment and the results and raises
// m_requested to have the next ExecuteAllRayCasts cast it.
class InternalRay : public KeCollisionRayCastTriangleListener
{
public:
    InternalRay();
    InternalRay(const InternalRay& other);
    InternalRay& operator=(const InternalRay& other);

    // Null or a capacity of 0 means the built-in slot.
    void SetResultPointers(KeCollisionRayCastResult* pResults, uint32_t capacity);
    void SetSegment(const KeVector4& start, const KeVector4& displacement);
    KeCollisionRayCastResult* GetRayResultFillIn(float& fraction) override;
    void ClearResults();

    uint32_t GetHitCount() const { return m_count; }
    const KeCollisionRayCastResult& GetResult(uint32_t index) const { return Results()[index]; }

    KeVector4 m_start;
    KeVector4 m_displacement;
    KeVector4 m_boxMin;
    KeVector4 m_boxMax;
    uint32_t m_pending = 1;
    uint32_t m_requested = 0;
    KeVector4 m_localStart;
    KeVector4 m_localDisplacement;
    KeVector4 m_localBoxMin;
    KeVector4 m_localBoxMax;

private:
    KeCollisionRayCastResult* Results() { return m_pResults ? m_pResults : &m_builtIn; }
    const KeCollisionRayCastResult* Results() const { return m_pResults ? m_pResults : &m_builtIn; }

    KeCollisionRayCastResult* m_pResults = nullptr;
    uint32_t m_capacity = 1;
    uint32_t m_count = 0;
    KeCollisionRayCastResult m_builtIn;
};

// Triangle callback of a group: every pending, requested ray whose box
// overlaps a triangle's box tests that triangle in the mesh's local frame.
class KeRayCastGroupTriangleCallBack : public KeCollisionTriangleCallBack
{
public:
    void SetupForProcess(KeCollisionObject* pObject, uint32_t flags, uint32_t handle);
    void ProcessTriangle(const KeCollTriangleData& triangle) override;

    std::vector<InternalRay>* m_pRays = nullptr;
    // Not 0 restricts the test to one ray (the retest of its last triangle).
    InternalRay* m_pOnly = nullptr;

private:
    KeCollisionObject* m_pObject = nullptr;
    uint32_t m_flags = 0;
    uint32_t m_handle = 0xFFFFFFFFu;
};

// Many rays (a car's suspension rays) cast through one broad-phase box that
// covers all their segments. Add it to the world once; each frame set the
// rays, raise their requested flags and call ExecuteAllRayCasts. With the
// retest option, rays that still hit the triangles they hit last time skip
// the full query. Cast by the thread that owns the world; allocates nothing
// once the rays are reserved.
class KeCollisionRayGroup : public KeCollisionRayBase
{
public:
    KeCollisionRayGroup();

    // The group holds n rays; new ones start with the built-in slot, not requested.
    void ReserveRays(uint32_t n);
    uint32_t GetRayCount() const { return (uint32_t)m_rays.size(); }
    InternalRay& GetRay(uint32_t index) { return m_rays[index]; }

    void ExecuteAllRayCasts(uint32_t mask, const KeCollisionObject* pIgnore, uint32_t flags);
    void ClearResults() override;
    virtual void ClearResult(uint32_t ray);
    void RayTestAllPairsObjectCallback(KeCollisionObject* pObject, KeCollisionShape* pShape, uint32_t handle) override;

private:
    void PerformLastTriTest(uint32_t mask);

    uint32_t m_flags = 0;
    KeAABB_CE m_groupBox;
    KeRayCastGroupTriangleCallBack m_callback;
    std::vector<InternalRay> m_rays;
};
