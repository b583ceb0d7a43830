/*
 * Finds the triangle point nearest the sphere's centre and reports a hit when it lies within the
 * radius. The corners go through world space into the sphere's own frame, where the centre is the
 * origin, so the search and the radius check both run there. Only a wanted contact is taken back
 * to world space. The pair may arrive in either order.
 */
#include "engine/collision/KeCollisionAlgorithmSphereTriangle.h"

#include "engine/collision/KeCollisionResultInfo.h"
#include "engine/collision/KeCollisionResultInterface.h"
#include "engine/collision/KeCollisionShapeSphere.h"
#include "engine/collision/KeCollisionShapeTriangle.h"

namespace
{
// Closest point of triangle abc to the origin, by Voronoi regions.
KeVector4 ClosestPointOnTriangle(const KeVector4& a, const KeVector4& b, const KeVector4& c)
{
    const KeVector4 p;
    const KeVector4 ab = b - a, ac = c - a;
    const float d1 = ab.Dot3(p - a), d2 = ac.Dot3(p - a);
    if (d1 <= 0.0f && d2 <= 0.0f) return a;
    const float d3 = ab.Dot3(p - b), d4 = ac.Dot3(p - b);
    if (d3 >= 0.0f && d4 <= d3) return b;
    const float vc = d1 * d4 - d3 * d2;
    // Edge ab holds the closest point when the origin projects between a and b and lies outside
    // that edge. With a (-1, 1, 0), b (3, 1, 0) and c (-1, 5, 0), d1 is 4 and d3 is -12, so the
    // step is 4/16 and the result (0, 1, 0).
    if (vc <= 0.0f && d1 >= 0.0f && d3 <= 0.0f) return a + ab * (d1 / (d1 - d3));
    const float d5 = ab.Dot3(p - c), d6 = ac.Dot3(p - c);
    if (d6 >= 0.0f && d5 <= d6) return c;
    const float vb = d5 * d2 - d1 * d6;
    if (vb <= 0.0f && d2 >= 0.0f && d6 <= 0.0f) return a + ac * (d2 / (d2 - d6));
    const float va = d3 * d6 - d5 * d4;
    // The nonzero product leaves both terms above zero, so the divisor cannot be zero.
    if (va <= 0.0f && (d4 - d3) >= 0.0f && (d5 - d6) >= 0.0f && (d4 - d3) * (d5 - d6) != 0.0f)
        return b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
    const float s = va + vb + vc;
    const float k = s != 0.0f ? 1.0f / s : 0.0f;
    return a + ab * (vb * k) + ac * (vc * k);
}
}

void KeCollisionAlgorithmSphereTriangle::ProcessCollision(const KeCollisionAlgorithmData& data) const
{
    const bool sphereIsA = data.m_pShapeA->GetType() == KeCollisionShape::TYPE_SPHERE;
    const auto* sphere = static_cast<const KeCollisionShapeSphere*>(sphereIsA ? data.m_pShapeA : data.m_pShapeB);
    const auto* tri = static_cast<const KeCollisionShapeTriangle*>(sphereIsA ? data.m_pShapeB : data.m_pShapeA);
    const KeVector4* v = tri->GetVertices();
    if (!v) return;
    const KeMatrix4& tw = tri->GetWorldTransform();
    const KeMatrix4& inv = sphere->GetInverseWorldTransform();
    KeVector4 corners[3];
    for (int i = 0; i < 3; ++i)
    {
        const KeVector4 w = tw.r[0] * v[i].x + tw.r[1] * v[i].y + tw.r[2] * v[i].z + tw.r[3];
        corners[i] = (inv.r[0] * w.x + inv.r[1] * w.y + inv.r[2] * w.z + inv.r[3]).Xyz0();
    }
    const KeVector4 q = ClosestPointOnTriangle(corners[0], corners[1], corners[2]);
    const float r = sphere->GetRadius();
    if (!(q.LengthSquared3() <= r * r)) return;
    const KeCollisionResultInfo info{data.m_pObjectA, data.m_pObjectB, data.m_pShapeA, data.m_pShapeB};
    if (!data.m_contactsWanted)
    {
        data.m_pResults->AddOverlap(info);
        return;
    }
    KeVector4 n;
    // n points from the centre to the triangle. Within 0.01 of the centre that direction is too
    // short to rely on, so the reversed winding normal stands in, as if the sphere were on the
    // side the winding faces.
    if (q.LengthSquared3() > 0.0001f) n = q.Normalised3();
    else n = (corners[2] - corners[0]).Cross3(corners[1] - corners[0]).Normalised3();
    const KeMatrix4& w = sphere->GetWorldTransform();
    const KeVector4 ps = w.TransformPoint(n * r).Xyz0();
    const KeVector4 pt = w.TransformPoint(q).Xyz0();
    // The normal runs from B towards A, so its sign and the order of the points depend on which
    // shape is the sphere.
    if (sphereIsA)
    {
        const KeVector4 wn = w.TransformDirection(-n).Normalised3();
        data.m_pResults->AddPenetration(info, wn, ps, pt);
    }
    else
    {
        const KeVector4 wn = w.TransformDirection(n).Normalised3();
        data.m_pResults->AddPenetration(info, wn, pt, ps);
    }
}
