/*
 * Answers queries against an infinite plane by making geometry on demand. A triangle query
 * projects the box centre onto the plane, spans a square there along two tangents and reports its
 * two halves; a segment query solves for the crossing fraction. Both derive the normal and plane
 * point from the world transform, so that must be current first.
 */
#include "engine/collision/KeCollisionShapePlane.h"

#include <cmath>

KeCollisionShapePlane* KeCollisionShapePlane::Create()
{
    return new KeCollisionShapePlane();
}

void KeCollisionShapePlane::UpdateAABB(const KeMatrix4&)
{
    m_worldAABB.centre = KeVector4();
    // A tenth of the largest float, so centre plus or minus extents, and the difference of the
    // two, stay finite.
    m_worldAABB.extents = KeVector4(3.4028235e37f, 3.4028235e37f, 3.4028235e37f, 0.0f);
}

void KeCollisionShapePlane::GetLocalInertia(float, KeVector4& outInertia, const KeVector4&) const
{
    outInertia = KeVector4();
}

void KeCollisionShapePlane::GetPlaneTangents(const KeVector4& n, KeVector4& outT1, KeVector4& outT2)
{
    // For a unit normal the two squares summed in the chosen branch come to at least one half, so
    // the root stays well away from zero. Normal (0, 1, 0) takes the second branch: t1 = (-1, 0,
    // 0), t2 = (0, 0, 1).
    if (std::fabs(n.z) > 0.70710677f)
    {
        const float a = n.y * n.y + n.z * n.z;
        const float k = 1.0f / std::sqrt(a);
        outT1 = KeVector4(0.0f, -n.z * k, n.y * k, 0.0f);
        outT2 = KeVector4(a * k, -n.x * n.y * k, -n.x * n.z * k, 0.0f);
    }
    else
    {
        const float a = n.x * n.x + n.y * n.y;
        const float k = 1.0f / std::sqrt(a);
        outT1 = KeVector4(-n.y * k, n.x * k, 0.0f, 0.0f);
        outT2 = KeVector4(-n.z * n.x * k, -n.z * n.y * k, a * k, 0.0f);
    }
}

bool KeCollisionShapePlane::TestLineIntersection(const KeVector4& start, const KeVector4& end, KeVector4& outHit,
                                                 float& outFraction) const
{
    const KeMatrix4& m = m_worldTransform;
    const KeVector4 n = m.r[0] * m_localNormal.x + m.r[1] * m_localNormal.y + m.r[2] * m_localNormal.z;
    const KeVector4 d = end - start;
    outFraction = (m.r[3] - start).Dot3(n) / d.Dot3(n);
    // A segment parallel to the plane divides by zero, and the negated test rejects the infinity
    // or NaN. From height 3 to -1 over a plane at height 0 the fraction is 0.75.
    if (!(outFraction >= 0.0f && outFraction <= 1.0f)) return false;
    outHit = start + d * outFraction;
    return true;
}

void KeCollisionShapePlane::ProcessTriangles(const KeAABB_CE& box, KeCollisionTriangleCallBack& callback, uint32_t)
{
    const KeVector4 mn = box.centre - box.extents;
    const KeVector4 mx = box.centre + box.extents;
    const KeVector4 h = (mx - mn) * 0.5f;
    const float r2 = h.LengthSquared3();
    // Half the box diagonal: a square of this half-side around the projected centre covers any cut
    // of the plane through the box.
    const float r = r2 > 0.0f ? std::sqrt(r2) : 0.0f;

    const KeMatrix4& m = m_worldTransform;
    KeVector4 n = m.r[0] * m_localNormal.x + m.r[1] * m_localNormal.y + m.r[2] * m_localNormal.z;
    n.w = 0.0f;
    const float d = n.Dot3(m.r[3]);
    KeVector4 t1, t2;
    GetPlaneTangents(n, t1, t2);
    t1 = t1 * r;
    t2 = t2 * r;
    const KeVector4& c = box.centre;
    const KeVector4 p = c - n * (n.Dot3(c) - d);
    const KeVector4 A = p + t1 + t2, B = p + t1 - t2, C = p - t1 - t2, D = p - t1 + t2;
    // Both halves are wound so that their edge cross product points along n.
    const KeVector4 tris[2][3] = {{A, C, B}, {C, A, D}};

    KeCollTriangleData data;
    data.m_material = KeCollisionMaterial();
    data.m_material.m_flags = m_material.m_flags;
    data.m_material.m_surfaceId = m_material.m_surfaceId;
    for (const auto& tri : tris)
    {
        const KeVector4 tmin = KeMin4(KeMin4(tri[0], tri[1]), tri[2]);
        const KeVector4 tmax = KeMax4(KeMax4(tri[0], tri[1]), tri[2]);
        bool skip = false;
        // Mere contact counts as a miss: a box resting exactly on a level plane gets no triangles.
        for (int j = 0; j < 3; ++j)
            if (tmax[j] <= mn[j] || tmin[j] >= mx[j]) skip = true;
        if (skip) continue;
        // The corners live on this call's stack, so a callback must copy what it keeps.
        data.m_pVertices = tri;
        callback.ProcessTriangle(data);
    }
}
