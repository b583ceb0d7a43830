#include "engine/collision/KeCollisionAlgorithmTriangleBox.h"

#include <cmath>

#include "engine/collision/KeCollisionAlgorithmTable.h"
#include "engine/collision/KeCollisionFaceContact.h"
#include "engine/collision/KeCollisionResultInfo.h"
#include "engine/collision/KeCollisionResultInterface.h"
#include "engine/collision/KeCollisionShapeBox.h"
#include "engine/collision/KeCollisionShapeTriangle.h"

namespace
{
constexpr float k_planeEpsilon = 1.1754944e-37f;

// Edge e crossed with box axis `axis`, projected for point p.
float ProjectCross(const KeVector4& e, uint32_t axis, const KeVector4& p)
{
    switch (axis)
    {
    case 0: return p.y * e.z - p.z * e.y;
    case 1: return -p.x * e.z + p.z * e.x;
    default: return p.x * e.y - p.y * e.x;
    }
}

float RadiusCross(const KeVector4& e, uint32_t axis, const KeVector4& h)
{
    switch (axis)
    {
    case 0: return h.y * std::fabs(e.z) + h.z * std::fabs(e.y);
    case 1: return h.x * std::fabs(e.z) + h.z * std::fabs(e.x);
    default: return h.x * std::fabs(e.y) + h.y * std::fabs(e.x);
    }
}
}

uint32_t KeCollisionAlgorithmTriangleBox::TriBoxOverlap(const KeCollisionShapeBox* box,
                                                        const KeCollisionShapeTriangle* triangle,
                                                        const KeMatrix4& m) const
{
    const KeVector4* v = triangle->GetVertices();
    if (!v) return 0;
    const KeVector4& h = box->GetHalfExtents();
    KeVector4 p[3];
    for (int i = 0; i < 3; ++i) p[i] = (m.r[0] * v[i].x + m.r[1] * v[i].y + m.r[2] * v[i].z + m.r[3]).Xyz0();

    for (uint32_t a = 0; a < 3; ++a)
    {
        const float mn = std::fmin(std::fmin(p[0][a], p[1][a]), p[2][a]);
        const float mx = std::fmax(std::fmax(p[0][a], p[1][a]), p[2][a]);
        if (mx <= -h[a] || mn >= h[a]) return 0;
    }

    const KeVector4 n = (p[1] - p[0]).Cross3(p[2] - p[1]);
    KeVector4 vmin, vmax;
    for (uint32_t a = 0; a < 3; ++a)
    {
        const float s = n[a] <= 0.0f ? -1.0f : 1.0f;
        vmin[a] = -h[a] * s - p[0][a];
        vmax[a] = h[a] * s - p[0][a];
    }
    if (!(n.Dot3(vmin) <= k_planeEpsilon && n.Dot3(vmax) >= k_planeEpsilon)) return 0;

    const KeVector4 e[3] = {p[1] - p[0], p[2] - p[1], p[0] - p[2]};
    for (uint32_t i = 0; i < 3; ++i)
    {
        const KeVector4& end = p[i];
        const KeVector4& opposite = p[(i + 2) % 3];
        for (uint32_t a = 0; a < 3; ++a)
        {
            const float q0 = ProjectCross(e[i], a, end);
            const float q1 = ProjectCross(e[i], a, opposite);
            const float mn = q0 < q1 ? q0 : q1;
            const float mx = q0 < q1 ? q1 : q0;
            const float rad = RadiusCross(e[i], a, h);
            if (mn > rad || mx < -rad) return 0;
        }
    }
    return 1;
}

void KeCollisionAlgorithmTriangleBox::ProcessCollision(const KeCollisionAlgorithmData& data) const
{
    const bool triangleIsA = data.m_pShapeA->GetType() == KeCollisionShape::TYPE_TRIANGLE;
    const auto* tri = static_cast<const KeCollisionShapeTriangle*>(triangleIsA ? data.m_pShapeA : data.m_pShapeB);
    const auto* box = static_cast<const KeCollisionShapeBox*>(triangleIsA ? data.m_pShapeB : data.m_pShapeA);
    const KeMatrix4 m = tri->GetWorldTransform() * box->GetInverseWorldTransform();
    if (!TriBoxOverlap(box, tri, m)) return;
    if (!data.m_contactsWanted)
    {
        const KeCollisionResultInfo info{data.m_pObjectA, data.m_pObjectB, data.m_pShapeA, data.m_pShapeB};
        data.m_pResults->AddOverlap(info);
        return;
    }
    // The separating axes above hold the box into the triangle, so its face
    // towards the triangle, clipped to it, is the contact: the triangle's
    // normal and its corners below the plane do not depend on GJK or EPA.
    // GJK's tolerance would call a box resting a hair deep apart, and drop
    // the contact of a box on the ground for a step, as it once did for
    // boxes placed face to face. Only a clip that leaves no point asks GJK
    // and EPA for their deepest point.
    KeVector4 onA[KeCollisionFaceContact::k_maxPoints];
    KeVector4 onB[KeCollisionFaceContact::k_maxPoints];
    KeVector4 faceNormal;
    const uint32_t count =
        KeCollisionFaceContact::Build(data.m_pShapeA, data.m_pShapeB, KeVector4(), 0.0f, onA, onB, faceNormal);
    if (count)
    {
        const KeCollisionResultInfo info{data.m_pObjectA, data.m_pObjectB, data.m_pShapeA, data.m_pShapeB};
        for (uint32_t i = 0; i < count; ++i) data.m_pResults->AddPenetration(info, faceNormal, onA[i], onB[i]);
        return;
    }
    data.m_pTable->GetConvexConvex()->ProcessCollision(data);
}
