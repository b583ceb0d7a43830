#pragma once

#include "engine/core/KeCoreArrayFixedSize.h"
#include "engine/core/KeVector4.h"

struct TrackGenAABB;

// A segment of the horizontal plane; only x and z take part in the 2-D tests,
// the heights ride along so that later steps can read them.
struct LineSegment2D
{
    KeVector4 m_vStart;
    KeVector4 m_vEnd;
};

// Outcome of a 2-D segment test. Point and parameter are written only for
// Intersecting.
struct alignas(16) LineSegmentIntersection
{
    enum Type : int
    {
        Parallel = -1,
        None = 0,
        Intersecting = 1,
        Coincident = 2,
    };

    int m_eType = None;
    KeVector4 m_vPoint;
    float m_fT = 0.0f;
};

// Stateless 2-D segment geometry shared by the control-point walk, the width
// fold limiter and the road-mesh repair. Any thread.
class LineSegment2DUtil
{
public:
    // Parametric crossing of a (first) with b in x-z; the parameter bounds are
    // widened by tolerance and inclusive.
    static void LineSegmentsIntersect(const LineSegment2D& a, const LineSegment2D& b, LineSegmentIntersection& out,
                                      float tolerance);
    static void LineSegmentsIntersect(const KeVector4& a0, const KeVector4& a1, const KeVector4& b0,
                                      const KeVector4& b1, LineSegmentIntersection& out, float tolerance);
    // Closest point of s to p in three dimensions; t is returned unclamped.
    static void GetClosestPoint(const LineSegment2D& s, const KeVector4& p, KeVector4& outClosest, float& outT);
    static float GetDistanceToLineSegment(const LineSegment2D& s, const KeVector4& p, float& outT);
    // Side direction of the step a -> b: the normalised step crossed with +Y,
    // (-d.z, 0, d.x, 0). This is the "right" side of the road.
    static void FindNormal(const KeVector4& a, const KeVector4& b, KeVector4& outNormal);
    // The box's sides as segments, side i = cardinal side i of a cell:
    // corner 0 -> 1, 1 -> 2, 2 -> 3, 3 -> 0; each only while out has room.
    static void GetAABBLineSegments(const TrackGenAABB& box, KeCoreArrayFixedSize<LineSegment2D, 4>& out);
    // One result per side (segment first, tolerance 0); returns how many are
    // Intersecting. The caller passes an empty array.
    static unsigned int LineSegmentIntersectsAABB(const KeVector4& start, const KeVector4& end, const TrackGenAABB& box,
                                                  KeCoreArrayFixedSize<LineSegmentIntersection, 4>& out);
    // True only when LineSegmentIntersectsAABB(start, end, box) would report
    // no side Intersecting: the segment lies wholly beyond one of the box's
    // sides in x or z, by more than that test's rounding can bridge. False
    // for NaN or infinite coordinates, and whenever the answer is not clear.
    static bool SegmentMissesAABB(const KeVector4& start, const KeVector4& end, const TrackGenAABB& box);
    static void GetMidpoint(const KeVector4& a, const KeVector4& b, KeVector4& outMid);
};
