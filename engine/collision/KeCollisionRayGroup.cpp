/*
 * Casts a batch of rays with one broad-phase query. ExecuteAllRayCasts clears the old hits or
 * retests their triangles, merges the boxes of the rays still to be cast and queries the world
 * once. Each object found is dispatched by shape type: triangles go through m_callback, which
 * holds the rays in the object's local frame, and convex shapes are tested ray by ray. A ray takes
 * part while m_requested and m_pending are both set; a successful retest clears the second, and
 * the end of the cast clears the first, so rays must be requested again each time.
 */
#include "engine/collision/KeCollisionRayGroup.h"

#include <cmath>

#include "engine/collision/KeCollisionConvexRayCast.h"
#include "engine/collision/KeCollisionRayCastTriangle.h"
#include "engine/collision/KeCollisionShapeConcave.h"
#include "engine/collision/KeCollisionShapeConvex.h"
#include "engine/collision/KeCollisionShapeGroup.h"

InternalRay::InternalRay() = default;

InternalRay::InternalRay(const InternalRay& other) : KeCollisionRayCastTriangleListener()
{
    *this = other;
}

// Copy construction comes through here too, so a member missing from this list is lost when m_rays
// reallocates.
InternalRay& InternalRay::operator=(const InternalRay& other)
{
    if (this == &other) return *this;
    m_start = other.m_start;
    m_displacement = other.m_displacement;
    m_boxMin = other.m_boxMin;
    m_boxMax = other.m_boxMax;
    m_pending = other.m_pending;
    m_requested = other.m_requested;
    m_localStart = other.m_localStart;
    m_localDisplacement = other.m_localDisplacement;
    m_localBoxMin = other.m_localBoxMin;
    m_localBoxMax = other.m_localBoxMax;
    // The built-in slot belongs to each ray; only an external array is shared.
    m_pResults = other.m_pResults;
    m_capacity = other.m_capacity;
    m_count = other.m_count;
    m_builtIn = other.m_builtIn;
    return *this;
}

void InternalRay::SetResultPointers(KeCollisionRayCastResult* pResults, uint32_t capacity)
{
    if (!pResults || capacity == 0)
    {
        // Null stands for the built-in slot. Storing the slot's address instead would leave a
        // copied ray pointing into the ray it was copied from.
        m_pResults = nullptr;
        m_capacity = 1;
    }
    else
    {
        m_pResults = pResults;
        m_capacity = capacity;
    }
    m_count = 0;
}

// Leaves the ray's box as it was; the cast rebuilds it from the segment.
void InternalRay::SetSegment(const KeVector4& start, const KeVector4& displacement)
{
    m_start = start.Xyz0();
    m_displacement = displacement.Xyz0();
}

KeCollisionRayCastResult* InternalRay::GetRayResultFillIn(float& fraction)
{
    return KeCollisionRayCastResult::InsertSorted(Results(), m_capacity, m_count, fraction);
}

void InternalRay::ClearResults()
{
    m_pending = 1;
    m_count = 0;
    KeCollisionRayCastResult* r = Results();
    for (uint32_t i = 0; i < m_capacity; ++i) r[i].Clear();
}

// Moves the pending rays and their boxes into the object's frame once, so that ProcessTriangle can
// compare them with untransformed corners. It must run before the first triangle of each object.
void KeRayCastGroupTriangleCallBack::SetupForProcess(KeCollisionObject* pObject, uint32_t flags, uint32_t handle)
{
    m_pObject = pObject;
    m_flags = flags;
    m_handle = handle;
    if (!m_pRays) return;
    const KeMatrix4 inv = pObject ? KeCollisionShape::ComputeInverse(pObject->GetWorldTransform()) : KeMatrix4();
    for (InternalRay& ray : *m_pRays)
    {
        if (!ray.m_pending) continue;
        if (!pObject)
        {
            ray.m_localStart = ray.m_start;
            ray.m_localDisplacement = ray.m_displacement;
            ray.m_localBoxMin = ray.m_boxMin;
            ray.m_localBoxMax = ray.m_boxMax;
            continue;
        }
        ray.m_localStart = inv.TransformPoint(ray.m_start).Xyz0();
        ray.m_localDisplacement = inv.TransformDirection(ray.m_displacement);
        const KeVector4 c = inv.TransformPoint((ray.m_boxMin + ray.m_boxMax) * 0.5f).Xyz0();
        const KeVector4 e = (ray.m_boxMax - ray.m_boxMin) * 0.5f;
        KeVector4 le;
        // Absolute matrix terms keep the local box large enough to enclose the turned world box: a
        // quarter turn about z takes half extents (3, 1, 0) to (1, 3, 0).
        for (int j = 0; j < 3; ++j)
            le[j] = std::fabs(inv.r[0][j]) * e.x + std::fabs(inv.r[1][j]) * e.y + std::fabs(inv.r[2][j]) * e.z;
        ray.m_localBoxMin = c - le;
        ray.m_localBoxMax = c + le;
    }
}

void KeRayCastGroupTriangleCallBack::ProcessTriangle(const KeCollTriangleData& triangle)
{
    const KeVector4* v = triangle.m_pVertices;
    if (!v || !m_pRays) return;
    const KeVector4 tmin = KeMin4(KeMin4(v[0], v[1]), v[2]);
    const KeVector4 tmax = KeMax4(KeMax4(v[0], v[1]), v[2]);
    const KeVector4 e1 = v[1] - v[0], e2 = v[2] - v[0];
    const KeVector4 n = e1.Cross3(e2);
    for (InternalRay& ray : *m_pRays)
    {
        if (m_pOnly && &ray != m_pOnly) continue;
        if (!ray.m_pending || !ray.m_requested) continue;
        // Boxes that only touch do not overlap.
        bool overlap = true;
        // A cheap rejection before the exact test. For a flat triangle at height 0, a ray box from
        // -1 to 1 passes and one from 0 to 2 does not.
        for (int j = 0; j < 3 && overlap; ++j)
            overlap = ray.m_localBoxMax[j] > tmin[j] && tmax[j] > ray.m_localBoxMin[j];
        if (!overlap) continue;
        float t = 0.0f;
        if (!KeCollisionRayCastTriangle::SegmentTriangleIntersection(t, ray.m_localStart, ray.m_localDisplacement, e1,
                                                                    e2, v[0]))
            continue;
        if (m_flags == 0 && ray.m_localDisplacement.Dot3(n) > 0.0f) continue;
        // Rejections by geometry come before this call, because a returned slot has already
        // shifted the array and raised the count; from here on the hit has to be written in full.
        KeCollisionRayCastResult* slot = ray.GetRayResultFillIn(t);
        if (!slot) continue;
        // The fraction needs no conversion, as start and displacement went through the same
        // transform.
        const KeVector4 localPos = ray.m_localStart + ray.m_localDisplacement * t;
        const KeVector4 localNormal = n.Normalised3();
        if (m_pObject)
        {
            const KeMatrix4& w = m_pObject->GetWorldTransform();
            slot->m_position = w.TransformPoint(localPos);
            slot->m_normal = w.TransformDirection(localNormal).Normalised3();
        }
        else
        {
            slot->m_position = localPos;
            slot->m_normal = localNormal;
        }
        slot->m_fraction = t;
        slot->m_material = triangle.m_material;
        slot->m_pObject = m_pObject;
        slot->m_handle = m_handle;
        slot->m_triangle[0] = v[0];
        slot->m_triangle[1] = v[1];
        slot->m_triangle[2] = v[2];
        slot->m_triangleFlag = 1;
        slot->m_hitFlag = 1;
    }
}

KeCollisionRayGroup::KeCollisionRayGroup()
{
    m_groupBox.centre = KeVector4();
    m_groupBox.extents = KeVector4();
    // Points at the vector and not at its elements, so it stays valid when ReserveRays
    // reallocates.
    m_callback.m_pRays = &m_rays;
}

void KeCollisionRayGroup::ReserveRays(uint32_t n)
{
    // Grows but does not shrink; growth may move the rays, so references to them must not be held
    // across it.
    if (m_rays.size() < n) m_rays.resize(n);
}

void KeCollisionRayGroup::ClearResults()
{
    for (InternalRay& ray : m_rays) ray.ClearResults();
}

void KeCollisionRayGroup::ClearResult(uint32_t ray)
{
    if (ray < m_rays.size()) m_rays[ray].ClearResults();
}

// Tries to confirm each requested ray's previous hits without a world query. The ray drops out of
// the query when as many hits come back as it had: 3 of 3 is enough, while 5 earlier hits can
// return at most 4 and leave it pending. Hits without a triangle, or on objects now disabled or
// masked out, are not retested and so also lead to the full query.
void KeCollisionRayGroup::PerformLastTriTest(uint32_t mask)
{
    for (InternalRay& ray : m_rays)
    {
        ray.m_pending = 1;
        if (!ray.m_requested)
        {
            ray.ClearResults();
            continue;
        }
        // Up to four remembered triangles; more hits than that simply take the full query.
        struct Retest
        {
            KeVector4 corners[3];
            KeCollisionMaterial material;
            KeCollisionObject* object;
            uint32_t handle;
        } retests[4];
        uint32_t count = 0;
        const uint32_t before = ray.GetHitCount();
        for (uint32_t i = 0; i < before && count < 4; ++i)
        {
            const KeCollisionRayCastResult& hit = ray.GetResult(i);
            KeCollisionObject* o = hit.m_pObject;
            if (!hit.m_triangleFlag || !o || !o->IsEnabled() || !o->GetShape() ||
                !(o->GetShape()->GetCollisionType() & mask))
                continue;
            // Copied out because the retest writes its new hits into the result slots these
            // corners come from.
            retests[count++] = {{hit.m_triangle[0], hit.m_triangle[1], hit.m_triangle[2]}, hit.m_material, o, hit.m_handle};
        }
        ray.ClearResults();
        const KeVector4 end = ray.m_start + ray.m_displacement;
        ray.m_boxMin = KeMin4(ray.m_start, end);
        ray.m_boxMax = KeMax4(ray.m_start, end);
        // Limits the callback to this ray; otherwise its remembered triangles would add hits to
        // other pending rays. It is reset below so that the full query reaches them all.
        m_callback.m_pOnly = &ray;
        for (uint32_t i = 0; i < count; ++i)
        {
            m_callback.SetupForProcess(retests[i].object, m_flags, retests[i].handle);
            KeCollTriangleData tri;
            tri.m_pVertices = retests[i].corners;
            tri.m_material = retests[i].material;
            m_callback.ProcessTriangle(tri);
        }
        m_callback.m_pOnly = nullptr;
        // A ray that had no hits has nothing to confirm and takes the full query.
        if (before > 0 && ray.GetHitCount() == before) ray.m_pending = 0;
    }
}

void KeCollisionRayGroup::ExecuteAllRayCasts(uint32_t mask, const KeCollisionObject* pIgnore, uint32_t flags)
{
    // Stored first, since both the retest and the object callback read the flags from the member.
    m_flags = flags;
    if (m_retest) PerformLastTriTest(mask);
    else ClearResults();
    if (m_pWorld && !m_rays.empty() && m_ownHandle != 0xFFFFFFFFu)
    {
        KeVector4 mn, mx;
        bool any = false;
        for (InternalRay& ray : m_rays)
        {
            if (!ray.m_pending || !ray.m_requested) continue;
            const KeVector4 end = ray.m_start + ray.m_displacement;
            ray.m_boxMin = KeMin4(ray.m_start, end);
            ray.m_boxMax = KeMax4(ray.m_start, end);
            // The first ray seeds the bounds. Rays spanning x 0 to 2 and 5 to 6 give 0 to 6, so
            // triangles in the gap are reported too and dropped by the per-ray box test.
            mn = any ? KeMin4(mn, ray.m_boxMin) : ray.m_boxMin;
            mx = any ? KeMax4(mx, ray.m_boxMax) : ray.m_boxMax;
            any = true;
            // Drops hits from an incomplete retest, which the full query would otherwise record a
            // second time.
            ray.ClearResults();
        }
        if (any)
        {
            // Set before the query, because the object callback passes this box to
            // ProcessTriangles.
            m_groupBox.centre = (mn + mx) * 0.5f;
            m_groupBox.extents = (mx - mn) * 0.5f;
            RayTestBox(KeAABB_MinMax{mn, mx}, pIgnore, mask);
        }
    }
    for (InternalRay& ray : m_rays) ray.m_requested = 0;
}

void KeCollisionRayGroup::RayTestAllPairsObjectCallback(KeCollisionObject* pObject, KeCollisionShape* pShape,
                                                        uint32_t handle)
{
    const uint32_t type = pShape->GetType();
    if (type == KeCollisionShape::TYPE_MESH || type == KeCollisionShape::TYPE_PLANE)
    {
        m_callback.SetupForProcess(pObject, m_flags, handle);
        static_cast<KeCollisionShapeConcave*>(pShape)->ProcessTriangles(m_groupBox, m_callback, handle);
    }
    else if (type == KeCollisionShape::TYPE_GROUP)
    {
        const auto* group = static_cast<const KeCollisionShapeGroup*>(pShape);
        // Children are reported under the parent's object and handle, so a hit names the whole
        // object and not the child.
        for (uint32_t i = 0; i < group->GetChildCount(); ++i)
            RayTestAllPairsObjectCallback(pObject, group->GetChild(i).m_pChild, handle);
    }
    else if (type <= KeCollisionShape::TYPE_CYLINDER)
    {
        // Convex shapes get the world-space segment, and each ray is its own listener, so hits
        // land in that ray's results.
        for (InternalRay& ray : m_rays)
            if (ray.m_pending && ray.m_requested)
                KeCollisionConvexRayCast::PerformRayCast(static_cast<const KeCollisionShapeConvex*>(pShape), ray.m_start,
                                                         ray.m_displacement, pObject, handle, &ray);
    }
}
