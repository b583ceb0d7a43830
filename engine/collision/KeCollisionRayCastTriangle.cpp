#include "engine/collision/KeCollisionRayCastTriangle.h"

#include "engine/collision/KeCollisionObject.h"
#include "engine/collision/KeCollisionRayCastResult.h"
#include "engine/collision/KeCollisionShape.h"

void KeCollisionRayCastTriangle::SetupForProcess(KeCollisionObject* pObject, const KeCollisionShape* pShape,
                                                 const KeVector4& start, const KeVector4& displacement,
                                                 uint32_t flags, uint32_t handle,
                                                 KeCollisionRayCastTriangleListener* pListener)
{
    m_pObject = pObject;
    m_pShape = pShape;
    m_flags = flags;
    m_handle = handle;
    m_pListener = pListener;
    if (!pObject)
    {
        m_localStart = start;
        m_localDisplacement = displacement;
        return;
    }
    const KeMatrix4 inv =
        pShape ? pShape->GetInverseWorldTransform() : KeCollisionShape::ComputeInverse(pObject->GetWorldTransform());
    m_localStart = inv.TransformPoint(start);
    m_localDisplacement = inv.TransformDirection(displacement);
}

uint32_t KeCollisionRayCastTriangle::SegmentTriangleIntersection(float& outT, const KeVector4& start,
                                                                 const KeVector4& displacement, const KeVector4& e1,
                                                                 const KeVector4& e2, const KeVector4& v0)
{
    const KeVector4 p = displacement.Cross3(e2);
    const float det = e1.Dot3(p);
    if (-1.1754944e-37f < det && det < 1.1754944e-37f) return 0;
    // The barycentric bounds take a small tolerance: a ray through the edge
    // two triangles share works out u and v from a different corner for
    // each, and the rounding of long thin triangles far from the origin can
    // put the point just outside both, so the ray would fall through a
    // closed mesh; a ray aimed at a mesh's outer edge (a kerb's) would miss
    // it by the rounding of its own start. Widening every triangle by a
    // ten-thousandth of its size (0.1 mm on a metre) closes both gaps.
    const float k_EDGE = 1.0e-4f;
    const KeVector4 s = start - v0;
    const float u = s.Dot3(p) / det;
    if (!(u >= -k_EDGE && u <= 1.0f + k_EDGE)) return 0;
    const KeVector4 q = s.Cross3(e1);
    const float v = displacement.Dot3(q) / det;
    if (!(v >= -k_EDGE && u + v <= 1.0f + k_EDGE)) return 0;
    const float t = e2.Dot3(q) / det;
    if (!(t >= 0.0f && t <= 1.0f)) return 0;
    outT = t;
    return 1;
}

void KeCollisionRayCastTriangle::ProcessTriangle(const KeCollTriangleData& triangle)
{
    const KeVector4* v = triangle.m_pVertices;
    if (!v || !m_pListener) return;
    const KeVector4 e1 = v[1] - v[0], e2 = v[2] - v[0];
    float t = 0.0f;
    if (!SegmentTriangleIntersection(t, m_localStart, m_localDisplacement, e1, e2, v[0])) return;
    const KeVector4 n = e1.Cross3(e2);
    if (m_flags == 0 && m_localDisplacement.Dot3(n) > 0.0f) return;
    KeCollisionRayCastResult* slot = m_pListener->GetRayResultFillIn(t);
    if (!slot) return;
    const KeVector4 localPos = m_localStart + m_localDisplacement * t;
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
