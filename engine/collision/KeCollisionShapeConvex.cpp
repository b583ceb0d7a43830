/*
 * Bounds a convex shape by transforming each vertex and keeping a running minimum and maximum,
 * seeded by the first vertex; with no vertices the previous world box stays.
 */
#include "engine/collision/KeCollisionShapeConvex.h"

void KeCollisionShapeConvex::UpdateAABB(const KeMatrix4& m)
{
    const uint32_t count = GetNumVerts();
    if (count == 0) return;
    KeVector4 mn, mx;
    for (uint32_t i = 0; i < count; ++i)
    {
        KeVector4 v;
        GetLocalVertex(i, v);
        const KeVector4 p = m.r[0] * v.x + m.r[1] * v.y + m.r[2] * v.z + m.r[3];
        if (i == 0) { mn = p; mx = p; }
        else { mn = KeMin4(mn, p); mx = KeMax4(mx, p); }
    }
    m_worldAABB.centre = (mx + mn) * 0.5f;
    m_worldAABB.extents = (mx - mn) * 0.5f;
}
