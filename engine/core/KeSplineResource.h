#pragma once

#include "engine/core/KeCoreRefCountedName.h"
#include "engine/core/KeVector4.h"

// A B-spline stored in a resource pack and used in place where it was loaded
// (chunk type id: the name hash of "KeSplineResource"). The loader relocates
// the two pointers; inside loaded data the count field holds 0xFFFFFFFF, so
// the object is never freed through its references. Stage set-up finds one by
// name and copies it into a KeSplineNURBS.
//
// Layout, 64 bytes: count (0), name (8, 24 bytes), points (32), knots (40),
// point count (48), unused (52), degree (56), flags (60). The knot array holds
// point count + degree + 1 non-decreasing values.
//
// Read-only once registered; any thread may read it.
class KeSplineResource : public KeCoreRefCountedName<KeSplineResource>
{
public:
    KeVector4* m_pPoints;
    float* m_pKnots;
    unsigned int m_count;
    unsigned int m_unused;
    unsigned int m_degree;
    unsigned int m_flags;
};

static_assert(sizeof(KeSplineResource) == 64, "KeSplineResource is read in place from resource packs");
