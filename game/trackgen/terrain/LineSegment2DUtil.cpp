#include "game/trackgen/terrain/LineSegment2DUtil.h"

#include "game/trackgen/TrackGenAABB.h"

#include <cmath>

void LineSegment2DUtil::LineSegmentsIntersect(const LineSegment2D& a, const LineSegment2D& b,
                                              LineSegmentIntersection& out, float tolerance)
{
    const float ax = a.m_vEnd.x - a.m_vStart.x;
    const float az = a.m_vEnd.z - a.m_vStart.z;
    const float bx = b.m_vEnd.x - b.m_vStart.x;
    const float bz = b.m_vEnd.z - b.m_vStart.z;
    const float dx = a.m_vStart.x - b.m_vStart.x;
    const float dz = a.m_vStart.z - b.m_vStart.z;

    const float denominator = bz * ax - bx * az;
    const float numeratorA = bx * dz - bz * dx;
    const float numeratorB = ax * dz - dx * az;
    if (denominator == 0.0f)
    {
        out.m_eType = (numeratorA == 0.0f && numeratorB == 0.0f) ? LineSegmentIntersection::Coincident
                                                                  : LineSegmentIntersection::Parallel;
        return;
    }
    const float tA = numeratorA / denominator;
    const float tB = numeratorB / denominator;
    if (-tolerance <= tB && tB <= 1.0f + tolerance && -tolerance <= tA && tA <= 1.0f + tolerance)
    {
        out.m_eType = LineSegmentIntersection::Intersecting;
        out.m_vPoint = a.m_vStart + (a.m_vEnd - a.m_vStart) * tA;
        out.m_fT = tA;
        return;
    }
    out.m_eType = LineSegmentIntersection::None;
}

void LineSegment2DUtil::LineSegmentsIntersect(const KeVector4& a0, const KeVector4& a1, const KeVector4& b0,
                                              const KeVector4& b1, LineSegmentIntersection& out, float tolerance)
{
    LineSegmentsIntersect(LineSegment2D{a0, a1}, LineSegment2D{b0, b1}, out, tolerance);
}

void LineSegment2DUtil::GetClosestPoint(const LineSegment2D& s, const KeVector4& p, KeVector4& outClosest,
                                        float& outT)
{
    const KeVector4 d = s.m_vEnd - s.m_vStart;
    const float lengthSq = d.x * d.x + d.y * d.y + d.z * d.z;
    if (lengthSq <= 0.0f)
    {
        outT = 0.0f;
        outClosest = s.m_vStart;
        return;
    }
    const float t = (p - s.m_vStart).Dot3(d) / lengthSq;
    outT = t;
    if (t <= 0.0f)
        outClosest = s.m_vStart;
    else if (t >= 1.0f)
        outClosest = s.m_vEnd;
    else
        outClosest = s.m_vStart + d * t;
}

float LineSegment2DUtil::GetDistanceToLineSegment(const LineSegment2D& s, const KeVector4& p, float& outT)
{
    KeVector4 closest;
    GetClosestPoint(s, p, closest, outT);
    return (p - closest).Length3();
}

void LineSegment2DUtil::FindNormal(const KeVector4& a, const KeVector4& b, KeVector4& outNormal)
{
    KeVector4 d = b - a;
    const float length = d.Length3();
    if (length > 0.0f)
        d = d * (1.0f / length);
    else
        d = KeVector4(0.0f, 0.0f, 0.0f, 0.0f);
    outNormal = KeVector4(-d.z, 0.0f, d.x, 0.0f);
}

void LineSegment2DUtil::GetMidpoint(const KeVector4& a, const KeVector4& b, KeVector4& outMid)
{
    outMid = a + (b - a) * 0.5f;
}

void LineSegment2DUtil::GetAABBLineSegments(const TrackGenAABB& box, KeCoreArrayFixedSize<LineSegment2D, 4>& out)
{
    for (unsigned int i = 0; i < 4; ++i)
        out.Add(LineSegment2D{box.GetCornerPoint(i), box.GetCornerPoint((i + 1) & 3u)});
}

unsigned int LineSegment2DUtil::LineSegmentIntersectsAABB(const KeVector4& start, const KeVector4& end,
                                                          const TrackGenAABB& box,
                                                          KeCoreArrayFixedSize<LineSegmentIntersection, 4>& out)
{
    unsigned int hits = 0;
    const LineSegment2D segment{start, end};
    for (unsigned int i = 0; i < 4; ++i)
    {
        const unsigned int slot = out.Add(LineSegmentIntersection());
        if (slot == 0xFFFFFFFFu)
            break;
        const LineSegment2D side{box.GetCornerPoint(i), box.GetCornerPoint((i + 1) & 3u)};
        LineSegmentsIntersect(segment, side, out[slot], 0.0f);
        if (out[slot].m_eType == LineSegmentIntersection::Intersecting)
            ++hits;
    }
    return hits;
}

bool LineSegment2DUtil::SegmentMissesAABB(const KeVector4& start, const KeVector4& end, const TrackGenAABB& box)
{
    // The sides are axis-aligned, so each crossing test divides one rounded
    // product by another: with every coordinate within M of the origin, the
    // parameters it finds are off by under about 1e-6 M over the side's or
    // the segment's length (float epsilon 1.2e-7 over a handful of roundings
    // of differences up to 2 M). A segment that stays more than 1e-5 M (and a
    // millimetre) beyond a side's line can then never be found to reach it.
    float m = std::fabs(start.x);
    const float others[7] = {std::fabs(start.z), std::fabs(end.x),      std::fabs(end.z),     std::fabs(box.m_vMin.x),
                             std::fabs(box.m_vMin.z), std::fabs(box.m_vMax.x), std::fabs(box.m_vMax.z)};
    for (float v : others)
        m = v > m ? v : m;
    const float margin = 1e-5f * m + 1e-3f;
    // Each comparison is false for a NaN, and the margin is infinite for an
    // infinite coordinate: neither case is claimed to miss.
    return (start.x < box.m_vMin.x - margin && end.x < box.m_vMin.x - margin) ||
           (start.x > box.m_vMax.x + margin && end.x > box.m_vMax.x + margin) ||
           (start.z < box.m_vMin.z - margin && end.z < box.m_vMin.z - margin) ||
           (start.z > box.m_vMax.z + margin && end.z > box.m_vMax.z + margin);
}
