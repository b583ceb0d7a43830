/*
 * Presents three borrowed corners as a convex shape; they must stay alive for as long as they are
 * set and queried.
 */
#include "engine/collision/KeCollisionShapeTriangle.h"

void KeCollisionShapeTriangle::UpdateAABB(const KeMatrix4& m)
{
    if (!m_pVertices) return;
    KeCollisionShapeConvex::UpdateAABB(m);
}

void KeCollisionShapeTriangle::GetLocalInertia(float, KeVector4& outInertia, const KeVector4&) const
{
    outInertia = KeVector4();
}

void KeCollisionShapeTriangle::GetLocalVertex(uint32_t index, KeVector4& out) const
{
    // With no corners set, or an index above 2, out keeps the caller's value.
    if (m_pVertices && index < 3) out = m_pVertices[index];
}

void KeCollisionShapeTriangle::GetLocalSupporVert(const KeVector4& d, KeVector4& out) const
{
    if (!m_pVertices) { out = KeVector4(); return; }
    const float d0 = m_pVertices[0].Dot3(d), d1 = m_pVertices[1].Dot3(d), d2 = m_pVertices[2].Dot3(d);
    uint32_t i;
    // The loser of the first comparison drops out: dot products 1, 3, 2 pick corner 1.
    if (d0 < d1) i = d1 < d2 ? 2 : 1;
    else i = d0 < d2 ? 2 : 0;
    out = m_pVertices[i];
}
