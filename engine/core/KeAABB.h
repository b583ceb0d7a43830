#pragma once

#include "engine/core/KeVector4.h"

// Axis-aligned box as its minimum and maximum corners.
struct KeAABB_MinMax
{
    KeVector4 min;
    KeVector4 max;

    KeVector4 GetCenter() const { return min + (max - min) * 0.5f; }
    KeVector4 GetExtents() const { return (max - min) * 0.5f; }
    bool Overlaps(const KeAABB_MinMax& o) const
    {
        return min.x <= o.max.x && max.x >= o.min.x && min.y <= o.max.y && max.y >= o.min.y &&
               min.z <= o.max.z && max.z >= o.min.z;
    }
    void Grow(const KeVector4& p) { min = KeMin4(min, p); max = KeMax4(max, p); }
};

// Axis-aligned box as its centre and half extents.
struct KeAABB_CE
{
    KeVector4 centre;
    KeVector4 extents;

    KeAABB_MinMax ToMinMax() const { return {centre - extents, centre + extents}; }
    static KeAABB_CE FromMinMax(const KeAABB_MinMax& b) { return {b.GetCenter(), b.GetExtents()}; }
};
