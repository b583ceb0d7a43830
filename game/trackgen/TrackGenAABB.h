#pragma once

#include "engine/core/KeCoreArrayFixedSize.h"
#include "engine/core/KeVector4.h"

// The generator's box in the horizontal x-z plane. Every operation that sets
// the corners forces their y to 0, so boxes never carry heights.
//
// Corner order (used by the support cells and the height-map tilt):
// 0 = (min x, min z), 1 = (min x, max z), 2 = (max x, max z), 3 = (max x, min z).
//
// A plain value owned by whoever made it; any thread.
struct alignas(16) TrackGenAABB
{
    KeVector4 m_vMin;
    KeVector4 m_vMax;

    TrackGenAABB() = default;
    // The caller passes the corners already ordered.
    TrackGenAABB(const KeVector4& min, const KeVector4& max);

    KeVector4 GetCenter() const;
    // 1 when p lies inside or on the border in x and z; y is ignored. Kept in
    // the header: the quadtree's descents ask it for every terrain point.
    unsigned int Contains(const KeVector4& p) const
    {
        return (m_vMin.x <= p.x && p.x <= m_vMax.x && m_vMin.z <= p.z && p.z <= m_vMax.z) ? 1u : 0u;
    }
    // Component-wise min and max of the points; count 0 leaves the box as it is.
    void SetFromPointArray(const KeVector4* points, unsigned long count);
    // Corner i in the order above, i in 0..3.
    KeVector4 GetCornerPoint(unsigned int i) const;
    // Appends corners 0..3 while out has room.
    void GetCornerPoints(KeCoreArrayFixedSize<KeVector4, 4>& out) const;
    void Grow(const KeVector4& amount);
};
