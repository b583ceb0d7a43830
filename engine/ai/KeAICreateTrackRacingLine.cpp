/*
 * Relaxes the chain of racing points by nudging each point sideways across its own narrow band
 * until its curvature blends that of its neighbours. Calculate lays the bands, takes halving step
 * sizes from BuildPassPlan, and for each step runs many Smooth sweeps and then Interpolate, so
 * that the next, finer pass starts from filled-in points. Both end up in Adjust, which does the
 * actual move and keeps the margins. The resulting place across the band is finally carried over
 * to the full road width. m_segments and m_fTrackLength must be filled before Calculate.
 */
#include "engine/ai/KeAICreateTrackRacingLine.h"

#include <cmath>

// Number of segments that cover stepDistance, but at least 8. With 1000 segments on a length of
// 4000 the spacing is 4, so a stepDistance of 40 gives 10, while 20 gives 5 and falls back to 8.
// The upper bound keeps the cast within int range.
int KeAICreateTrackRacingLine::GetFirstStep(float trackLength, unsigned int segmentCount, float stepDistance)
{
    const float s = segmentCount ? trackLength / static_cast<float>(segmentCount) : 0.0f;
    int first = 8;
    if (s > 0.0f)
    {
        const float ratio = stepDistance / s;
        if (ratio > 8.0f && ratio < 1.0e6f) first = static_cast<int>(ratio);
    }
    return first;
}

// Halves the step until it reaches 1: a first step of 8 gives steps 4, 2, 1 with 200, 100, 100
// sweeps. Both output arrays need room for k_MAX_PASSES entries.
unsigned int KeAICreateTrackRacingLine::BuildPassPlan(int firstStep, int* outSteps, int* outSweeps)
{
    unsigned int count = 0;
    int prevStep = firstStep;
    while (count < k_MAX_PASSES)
    {
        const int step = prevStep / 2;
        outSteps[count] = step;
        // The root is cut to a whole number before the multiplication, so step 8 gets 200 sweeps,
        // not 282.
        outSweeps[count] = 100 * static_cast<int>(std::sqrt(static_cast<float>(step < 0 ? 0 : step)));
        ++count;
        if (prevStep <= 3) break;
        prevStep = step;
    }
    return count;
}

// Twice the cross product over the product of the three side lengths, which is 1 / R of the circle
// through the points. For (x, z) points (-1, 0), (0, 1), (1, 0) it gives 2 * -2 / 4 = -1: radius
// 1, with the sign telling the side of the bend.
float KeAICreateTrackRacingLine::GetInverseRadius(const KeVector4& a, const KeVector4& p, const KeVector4& b)
{
    const float d1x = b.x - p.x, d1z = b.z - p.z;
    const float d2x = a.x - p.x, d2z = a.z - p.z;
    const float d3x = b.x - a.x, d3z = b.z - a.z;
    const float den = std::sqrt((d1x * d1x + d1z * d1z) * (d2x * d2x + d2z * d2z) * (d3x * d3x + d3z * d3z));
    // Coincident points have no circle through them: treat them as straight.
    if (!(den > 0.0f)) return 0.0f;
    return 2.0f * (d1x * d2z - d2x * d1z) / den;
}

// Divides by width, so callers must rule out a band of no width first.
float KeAICreateTrackRacingLine::GetLane(const KeVector4& centre, const KeVector4& across, float width,
                                         const KeVector4& p)
{
    return 0.5f + (p - centre).Dot3(across) / width;
}

KeAICreateTrackRacingLine::sBand KeAICreateTrackRacingLine::GetBand(int i) const
{
    // While Calculate fills m_bands, index i equals the count, so this test fails and the band is
    // measured below.
    if (static_cast<unsigned int>(i) < m_bands.GetCount()) return m_bands[i];
    const sSegment& seg = m_segments[i];
    const KeVector4 band = seg.m_vBandRight - seg.m_vBandLeft;
    sBand out;
    out.m_fWidth = band.Length3();
    out.m_vAcross = out.m_fWidth > 0.0f ? band / out.m_fWidth : KeVector4(0.0f, 0.0f, 0.0f, 0.0f);
    out.m_vCentre = (seg.m_vBandLeft + seg.m_vBandRight) * 0.5f;
    return out;
}

unsigned int KeAICreateTrackRacingLine::Calculate(float innerMargin, float outerMargin, float stepDistance)
{
    m_fSideMarginInner = innerMargin;
    m_fSideMarginOuter = outerMargin;
    const unsigned int n = m_segments.GetCount();
    const float s = n ? m_fTrackLength / static_cast<float>(n) : 0.0f;
    for (unsigned int i = 0; i < n; ++i)
    {
        sSegment& seg = m_segments[i];
        const KeVector4 v = (seg.m_vLeft - seg.m_vRight).Normalised3();
        // The band is centred on the incoming racing point and reaches one segment spacing to
        // either side, whatever the road width; edges set by the caller are overwritten.
        seg.m_vBandLeft = seg.m_vRacing + v * s;
        seg.m_vBandRight = seg.m_vRacing - v * s;
    }
    // The passes adjust every point many times over bands that stay put.
    m_bands.SetCount(0);
    // If the array cannot grow, m_bands stays empty and Smooth takes its slower path through
    // AdjustRadius.
    if (n >= 3 && m_bands.GrowTo(n))
    {
        for (unsigned int i = 0; i < n; ++i) m_bands.Add(GetBand(static_cast<int>(i)));
    }
    if (n >= 3)
    {
        int steps[k_MAX_PASSES], sweeps[k_MAX_PASSES];
        const unsigned int passes = BuildPassPlan(GetFirstStep(m_fTrackLength, n, stepDistance), steps, sweeps);
        for (unsigned int p = 0; p < passes; ++p)
        {
            // A step as long as the chain has no second point to work against.
            if (steps[p] < 1 || static_cast<unsigned int>(steps[p]) * 2 > n) continue;
            for (int k = 0; k < sweeps[p]; ++k) Smooth(steps[p]);
            Interpolate(steps[p]);
        }
    }
    // Cached figures must not outlive this run, or GetBand would return them after the segments
    // change.
    m_bands.SetCount(0);
    for (unsigned int i = 0; i < n; ++i)
    {
        sSegment& seg = m_segments[i];
        const float bandWidth = (seg.m_vBandLeft - seg.m_vBandRight).Length3();
        // The share of the band becomes the same share of the road: a point a quarter of the way
        // across its band lands 3 from the left edge of a road 12 wide.
        const float ratio = bandWidth > 0.0f ? (seg.m_vBandLeft - seg.m_vRacing).Length3() / bandWidth : 0.5f;
        seg.m_vRacing = seg.m_vLeft + (seg.m_vRight - seg.m_vLeft) * ratio;
    }
    return 1;
}

void KeAICreateTrackRacingLine::Smooth(int step)
{
    const int n = static_cast<int>(m_segments.GetCount());
    if (step < 1 || n < 2 * step) return;
    // The points a sweep moves, 0, step, ..., last, make a ring.
    const int last = ((n - step) / step) * step;
    sSegment* const segments = m_segments.GetData();
    const sBand* const bands = m_bands.GetCount() == static_cast<unsigned int>(n) ? m_bands.GetData() : nullptr;
    // Each point is adjusted against its neighbours as they are at that moment:
    // the two behind it already moved in this sweep, the two ahead not yet
    // (except where the ring wraps round to its start). So every point waits
    // for the one before it, sweep after sweep, and the sweeps cannot be
    // shared between threads without changing the line; the time goes in the
    // latency of that chain. The two behind are the values this loop just
    // wrote (a ring has at least two points, so neither is the point being
    // written), carried over rather than read back, which keeps a store and
    // its reload off the chain.
    KeVector4 pPrevPrev = segments[last - step].m_vRacing;
    KeVector4 pPrev = segments[last].m_vRacing;
    int prev = last;
    int next = step;
    int nextnext = 2 * step;
    if (nextnext > n - step) nextnext = 0;
    for (int i = 0; i <= last; i += step)
    {
        const KeVector4 pi = segments[i].m_vRacing;
        const KeVector4 pNext = segments[next].m_vRacing;
        const float r0 = GetInverseRadius(pPrevPrev, pPrev, pi);
        const float r1 = GetInverseRadius(pi, pNext, segments[nextnext].m_vRacing);
        const float lPrev = (pi - pPrev).Length3();
        const float lNext = (pi - pNext).Length3();
        const float sum = lNext + lPrev;
        // Each neighbour's curvature is weighted by the distance to the other one, so the nearer
        // counts more: with lPrev 10 and lNext 30 the target is 0.75 * r0 + 0.25 * r1.
        const float target = sum > 0.0f ? (lNext * r0 + lPrev * r1) / sum : 0.0f;
        // Extra margin for widely spaced points: gaps of 40 on both sides add 2, gaps of 4 only
        // 0.02.
        const float security = lPrev * lNext / 800.0f;
        KeVector4 p = pi;
        if (bands)
        {
            Adjust(p, pPrev, pNext, segments[i], bands[i], target, security, m_fSideMarginOuter, m_fSideMarginInner);
            segments[i].m_vRacing = p;
        }
        else
        {
            AdjustRadius(prev, i, next, target, security);
            p = segments[i].m_vRacing;
        }
        pPrevPrev = pPrev;
        pPrev = p;
        prev = i;
        next = nextnext;
        nextnext = next + step;
        if (nextnext > n - step) nextnext = 0;
    }
}

void KeAICreateTrackRacingLine::Interpolate(int step)
{
    const int n = static_cast<int>(m_segments.GetCount());
    if (step < 2) return;
    int last = 0;
    for (int i = step; i <= n - step; i += step)
    {
        StepInterpolate(i - step, i, step);
        last = i;
    }
    // The last gap runs up to n, which StepInterpolate wraps to segment 0, closing the ring.
    StepInterpolate(last, n, step);
}

// Places the points strictly between iMin and iMax so that curvature runs linearly from r0 at iMin
// to r1 at iMax. Each is adjusted against the two fixed ends only, so the order of the loop does
// not affect the result.
void KeAICreateTrackRacingLine::StepInterpolate(int iMin, int iMax, int step)
{
    const int n = static_cast<int>(m_segments.GetCount());
    if (n <= 0 || step < 1 || iMax <= iMin) return;
    int next = (iMax + step) % n;
    if (next > n - step) next = 0;
    // One step back along the ring, rounded down to a point that Smooth moves: n = 10, step 4,
    // iMin = 0 gives 6, then 4.
    int prev = (((iMin - step + n) % n) / step) * step;
    if (prev > n - step) prev -= step;
    const int m = iMax % n;
    const float r0 = GetInverseRadius(m_segments[prev].m_vRacing, m_segments[iMin].m_vRacing, m_segments[m].m_vRacing);
    const float r1 = GetInverseRadius(m_segments[iMin].m_vRacing, m_segments[m].m_vRacing, m_segments[next].m_vRacing);
    for (int k = iMax - 1; k > iMin; --k)
    {
        const float x = static_cast<float>(k - iMin) / static_cast<float>(iMax - iMin);
        AdjustRadius(iMin, k, m, x * r1 + (1.0f - x) * r0, 0.0f);
    }
}

void KeAICreateTrackRacingLine::AdjustRadius(int prev, int i, int next, float target, float security)
{
    sSegment& seg = m_segments[i];
    const sBand figures = GetBand(i);
    Adjust(seg.m_vRacing, m_segments[prev].m_vRacing, m_segments[next].m_vRacing, seg, figures, target, security,
           m_fSideMarginOuter, m_fSideMarginInner);
}

// Slides p onto the chord from pp to pn, where curvature is zero, measures how much curvature a
// tiny sideways shift adds, and scales that shift to reach target. The margins then limit the
// lane.
inline void KeAICreateTrackRacingLine::Adjust(KeVector4& p, const KeVector4 pp, const KeVector4 pn, const sSegment& seg,
                                              const sBand& figures, float target, float security, float marginOuter,
                                              float marginInner)
{
    const float w = figures.m_fWidth;
    const KeVector4 c = figures.m_vCentre;
    // A band of no width cannot move the point: it stays on the band centre.
    if (!(w > 0.0f))
    {
        p = c;
        return;
    }
    const KeVector4 u = figures.m_vAcross;
    KeVector4 moved = p;
    const float oldLane = GetLane(c, u, w, moved);

    const float dx = pn.x - pp.x, dz = pn.z - pp.z;
    const float den = dz * u.x - dx * u.z;
    // A chord parallel to the band never crosses it, so the point stays where it is.
    if (den != 0.0f)
    {
        const float t = (pp.x * dz + dx * moved.z - dx * pp.z - dz * moved.x) / den;
        if (std::isfinite(t)) moved = moved + u * t;
    }
    KeVector4 q = moved;
    q.x += (seg.m_vBandRight.x - seg.m_vBandLeft.x) * 0.0001f;
    q.z += (seg.m_vBandRight.z - seg.m_vBandLeft.z) * 0.0001f;
    const float dr = GetInverseRadius(pp, q, pn);
    // When the nudge hardly changes the curvature, the division below would blow up; the point is
    // left on the chord.
    if (std::fabs(dr) <= 1e-9f)
    {
        p = moved;
        return;
    }
    // Treats curvature as linear in the lane: if a shift of 0.0001 gives dr = 0.00002, a target of
    // 0.01 needs 0.05 of the width.
    float lane = GetLane(c, u, w, moved) + (0.0001f / dr) * target;
    float outer = (marginOuter + security) / w;
    float inner = (marginInner + security) / w;
    // Capped at half the width so that the limits from both sides cannot cross.
    if (outer > 0.5f) outer = 0.5f;
    if (inner > 0.5f) inner = 0.5f;
    // The sign of target decides which edge gets the inner margin: the left one (lane 0) when it
    // is zero or positive, the right one when negative.
    if (target >= 0.0f)
    {
        if (lane < inner) lane = inner;
        if (1.0f - lane < outer)
        {
            // A point already beyond the outer margin may come back but not go further out: with
            // outer 0.2 and an old lane of 0.9, a new lane of 0.95 becomes 0.9 while 0.85 stays.
            if (1.0f - oldLane < outer) lane = oldLane < lane ? oldLane : lane;
            else lane = 1.0f - outer;
        }
    }
    else
    {
        if (lane < outer)
        {
            if (oldLane < outer) lane = oldLane > lane ? oldLane : lane;
            else lane = outer;
        }
        if (1.0f - lane < inner) lane = 1.0f - inner;
    }
    p = c + u * (w * (lane - 0.5f));
}
