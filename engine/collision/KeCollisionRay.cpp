/*
 * Casts one segment and keeps its hits sorted by fraction. RayCast stores the segment, may first
 * retest the triangle behind the previous nearest hit, and otherwise queries the broad phase with
 * the segment's bounds. Objects that pass the filters come back through
 * RayTestAllPairsObjectCallback to TestShape, which picks a triangle or convex test by shape type.
 * Those tests receive this ray as their listener, so the result array, its capacity and the count
 * must be in order before the query starts.
 */
#include "engine/collision/KeCollisionRay.h"

#include <cmath>

#include "engine/collision/KeCollisionConvexRayCast.h"
#include "engine/collision/KeCollisionRayCastTriangle.h"
#include "engine/collision/KeCollisionShapeConcave.h"
#include "engine/collision/KeCollisionShapeConvex.h"
#include "engine/collision/KeCollisionShapeGroup.h"

KeCollisionRay::KeCollisionRay() : m_pResults(&m_builtIn) {}

void KeCollisionRay::SetResultPointers(KeCollisionRayCastResult* pResults, uint32_t capacity)
{
    m_pResults = pResults ? pResults : &m_builtIn;
    // The capacity is at least 1, and exactly 1 for the built-in slot, so InsertSorted has room
    // for the nearest hit.
    m_capacity = pResults ? (capacity ? capacity : 1) : 1;
    m_count = 0;
}

void KeCollisionRay::ClearResults()
{
    m_count = 0;
    for (uint32_t i = 0; i < m_capacity; ++i) m_pResults[i].Clear();
}

KeCollisionRayCastResult* KeCollisionRay::GetRayResultFillIn(float& fraction)
{
    return KeCollisionRayCastResult::InsertSorted(m_pResults, m_capacity, m_count, fraction);
}

void KeCollisionRay::TestShape(KeCollisionObject* pObject, KeCollisionShape* pShape, uint32_t handle)
{
    const uint32_t type = pShape->GetType();
    if (type == KeCollisionShape::TYPE_MESH || type == KeCollisionShape::TYPE_PLANE)
    {
        KeCollisionRayCastTriangle callback;
        callback.SetupForProcess(pObject, pShape, m_start, m_displacement, m_flags, handle, this);
        KeAABB_CE box;
        // Half the displacement gives the segment's centre and, made absolute, its extents: start
        // x 2 with displacement -6 gives centre -1 and extent 3, covering -4 to 2.
        box.centre = m_start + m_displacement * 0.5f;
        const KeVector4 h = m_displacement * 0.5f;
        box.extents = KeVector4(std::fabs(h.x), std::fabs(h.y), std::fabs(h.z), 0.0f);
        static_cast<KeCollisionShapeConcave*>(pShape)->ProcessTriangles(box, callback, handle);
    }
    else if (type == KeCollisionShape::TYPE_GROUP)
    {
        const auto* group = static_cast<const KeCollisionShapeGroup*>(pShape);
        for (uint32_t i = 0; i < group->GetChildCount(); ++i) TestShape(pObject, group->GetChild(i).m_pChild, handle);
    }
    else if (type <= KeCollisionShape::TYPE_CYLINDER)
    {
        KeCollisionConvexRayCast::PerformRayCast(static_cast<const KeCollisionShapeConvex*>(pShape), m_start,
                                                 m_displacement, pObject, handle, this);
    }
}

void KeCollisionRay::RayTestAllPairsObjectCallback(KeCollisionObject* pObject, KeCollisionShape* pShape,
                                                   uint32_t handle)
{
    TestShape(pObject, pShape, handle);
}

uint32_t KeCollisionRay::RayCast(const KeVector4& start, const KeVector4& displacement, uint32_t mask,
                                 const KeCollisionObject* pIgnore, uint32_t flags)
{
    m_flags = flags;
    m_start = start.Xyz0();
    m_displacement = displacement.Xyz0();
    bool retestHeld = false;
    if (m_retest && m_count > 0)
    {
        // Copied by value because ClearResults and the retest write to the same slot while the
        // corners are still read from this copy.
        const KeCollisionRayCastResult first = m_pResults[0];
        const bool usable = first.m_triangleFlag && first.m_pObject && first.m_pObject->IsEnabled() &&
                            first.m_pObject->GetShape() && (first.m_pObject->GetShape()->GetCollisionType() & mask);
        ClearResults();
        if (usable)
        {
            KeCollisionRayCastTriangle callback;
            callback.SetupForProcess(first.m_pObject, first.m_pObject->GetShape(), m_start, m_displacement, m_flags,
                                     first.m_handle, this);
            KeCollTriangleData tri;
            tri.m_pVertices = first.m_triangle;
            tri.m_material = first.m_material;
            callback.ProcessTriangle(tri);
            // One hit means the remembered triangle was struck again, and the world query below is
            // skipped.
            retestHeld = m_count == 1;
        }
    }
    if (m_pWorld && m_ownHandle != 0xFFFFFFFFu)
    {
        if (!retestHeld)
        {
            const KeVector4 end = m_start + m_displacement;
            // Without a retest the previous cast's hits are still counted here and would mix with
            // the new ones.
            ClearResults();
            RayTestBox(KeAABB_MinMax{KeMin4(m_start, end), KeMax4(m_start, end)}, pIgnore, mask);
        }
    }
    else
    {
        ClearResults();
    }
    return m_count != 0 ? 1 : 0;
}
