#pragma once

#include "engine/core/KeVector4.h"

// A segment from start to end. Intersects2D works in the ground plane (x and
// z), which is how track generation and the AI test crossings of road edges.
// A plain value type, no threading.
struct KeLineSegment
{
    enum eIntersect2D : int
    {
        k_COLLINEAR = 0,
        k_PARALLEL = 1,
        k_CROSSING = 2,          // within both segments
        k_CROSSING_OUTSIDE = 3,  // the lines cross beyond one of the segments
    };

    KeVector4 start;
    KeVector4 end;

    KeLineSegment() = default;
    KeLineSegment(const KeVector4& inStart, const KeVector4& inEnd) : start(inStart), end(inEnd) {}

    // Returns an eIntersect2D code. The outputs may be null and are written
    // only for k_CROSSING: the parameters along this and the other segment and
    // the crossing point on each (all four components interpolated). The
    // parameter range carries a 1e-7 tolerance so segments that meet end to end
    // still count as crossing.
    int Intersects2D(const KeLineSegment& other, float* tThis, float* tOther, KeVector4* pointThis,
                     KeVector4* pointOther) const;
};
