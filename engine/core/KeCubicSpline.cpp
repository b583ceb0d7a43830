#include "engine/core/KeCubicSpline.h"

KeCubicSpline::KeCubicSpline() : m_totalLength(0.0f) { m_points.GrowTo(4); }

KeCubicSpline::~KeCubicSpline() = default;

void KeCubicSpline::Clear()
{
    m_points.RemoveAll();
    m_totalLength = 0.0f;
}

unsigned int KeCubicSpline::AddPoint(const KeVector4& position)
{
    const unsigned int count = m_points.GetCount();
    SplineData data;
    data.tangent = KeVector4();
    data.position = position;
    data.length = 0.0f;
    if (m_points.Add(data) == 0xFFFFFFFFu) return 0;
    if (count > 0)
    {
        SplineData& last = m_points[count - 1];
        last.length = (last.position - position).Length3();
        m_totalLength += last.length;
    }
    return 1;
}

void KeCubicSpline::Finalise()
{
    const unsigned int n = m_points.GetCount();
    if (n <= 1) return;

    // Interior tangents bisect the directions to the two neighbours, giving a
    // Catmull-Rom-like curve that is independent of the segment lengths.
    for (unsigned int i = 1; i + 1 < n; ++i)
    {
        const KeVector4& p = m_points[i].position;
        const KeVector4 toNext = (m_points[i + 1].position - p).Normalised3();
        const KeVector4 toPrev = (m_points[i - 1].position - p).Normalised3();
        m_points[i].tangent = (toNext - toPrev).Normalised3();
    }

    if (n == 2)
    {
        m_points[0].tangent = KeVector4();
        m_points[1].tangent = KeVector4();
        return;
    }

    // End tangents: the natural end condition of a Hermite segment whose other
    // tangent is known, (3 (p1 - p0) / L - t1) / 2, in units of the segment
    // length. A zero-length end segment has no direction; its tangent stays zero.
    const float firstLength = m_points[0].length;
    m_points[0].tangent =
        firstLength != 0.0f
            ? ((m_points[1].position - m_points[0].position) * 3.0f / firstLength - m_points[1].tangent) * 0.5f
            : KeVector4();
    const float lastLength = m_points[n - 2].length;
    m_points[n - 1].tangent =
        lastLength != 0.0f
            ? ((m_points[n - 1].position - m_points[n - 2].position) * 3.0f / lastLength - m_points[n - 2].tangent) *
                  0.5f
            : KeVector4();
}

void KeCubicSpline::GetPositionWithVels(const KeVector4& p0, const KeVector4& vel0, const KeVector4& p1,
                                        const KeVector4& vel1, KeVector4& outPosition, float t)
{
    const float t2 = t * t;
    const float t3 = t2 * t;
    outPosition = p0 + vel0 * t + (p0 * -3.0f + p1 * 3.0f - vel0 * 2.0f - vel1) * t2 +
                  (p0 * 2.0f - p1 * 2.0f + vel0 + vel1) * t3;
}

void KeCubicSpline::GetPositionFromDistance(KeVector4& outPosition, float distance) const
{
    const unsigned int n = m_points.GetCount();
    if (n == 0) return;
    if (distance >= m_totalLength)
    {
        outPosition = m_points[n - 1].position;
        return;
    }
    if (!(distance >= 0.0f))
    {
        // Below the start (and NaN) reads as the first point.
        outPosition = m_points[0].position;
        return;
    }

    // The running sum repeats the additions of AddPoint in the same order, so it
    // reaches the total exactly and every distance below it finds a segment.
    // Segments of length 0 are never chosen: distance < start + 0 cannot hold.
    float segmentStart = 0.0f;
    for (unsigned int i = 0; i + 1 < n; ++i)
    {
        const SplineData& a = m_points[i];
        const float segmentEnd = segmentStart + a.length;
        if (distance < segmentEnd)
        {
            const SplineData& b = m_points[i + 1];
            const float t = (distance - segmentStart) / a.length;
            GetPositionWithVels(a.position, a.tangent * a.length, b.position, b.tangent * a.length, outPosition, t);
            return;
        }
        segmentStart = segmentEnd;
    }
    outPosition = m_points[n - 1].position;
}

void KeCubicSpline::GetPositionFromRatio(KeVector4& outPosition, float ratio) const
{
    GetPositionFromDistance(outPosition, ratio * m_totalLength);
}
