/*
 * Ties a moving position to one entry of an AI track spline and turns it into road measures.
 * Update walks from the entry found last time to the one the position has reached, then projects
 * the position on that entry's frames to refresh the cached distance, width and ratios. The
 * look-ups for the next apex and for a frame down the road start from those cached values, so they
 * describe the position given to the last effective Update. Changing the spline or jumping drops
 * the current entry, which makes Update search the whole spline once.
 */
#include "engine/ai/KeAITrackSplineTracker.h"

#include "engine/ai/KeAITrackSplineResource.h"

namespace
{
// Signed metres from the entry's centre along its forward axis; negative means p is still behind
// the entry.
float Along(const KeAITrackSplineResourceEntry& e, const KeVector4& p)
{
    return e.m_mCentreLine.r[2].Dot3(p - e.m_mCentreLine.r[3]);
}
} // namespace

// Setting the spline already held does nothing, so the tracked place survives repeated calls. A
// new spline moves the tracker to its first entry's centre; with null, Update returns at once and
// the old measures stay.
void KeAITrackSplineTracker::SetResource(const KeAITrackSplineResource* spline)
{
    if (spline == m_pResource) return;
    m_pResource = spline;
    m_bClosed = spline ? spline->m_bClosed : 0;
    m_uCurrSegment = k_NO_SEGMENT;
    if (spline && spline->m_uNumEntries > 0) Update(spline->m_pEntries[0].m_mCentreLine.r[3]);
    else Update(m_vPosition);
}

void KeAITrackSplineTracker::SetPosition(const KeVector4& position)
{
    // Stored here too, because Update returns before storing it when there is no usable spline.
    m_vPosition = position;
    // Forces a full search: after a jump, the entry-by-entry walk could settle on a distant
    // stretch whose planes happen to enclose the position.
    m_uCurrSegment = k_NO_SEGMENT;
    Update(position);
}

// Puts the tracker on the centre of the given entry. The index is only a starting point, since
// Update still walks on from it.
void KeAITrackSplineTracker::SetCurrSegment(unsigned int index)
{
    if (!m_pResource || m_pResource->m_uNumEntries == 0) return;
    if (index >= m_pResource->m_uNumEntries) index = 0;
    m_uCurrSegment = index;
    Update(m_pResource->m_pEntries[index].m_mCentreLine.r[3]);
}

void KeAITrackSplineTracker::Update(const KeVector4& p)
{
    const KeAITrackSplineResource* res = m_pResource;
    // An empty spline has no nearest entry: leave everything as it was.
    if (!res || res->m_uNumEntries == 0 || !res->m_pEntries) return;
    const unsigned int n = res->m_uNumEntries;
    const KeAITrackSplineResourceEntry* entries = res->m_pEntries;
    const bool loop = res->m_bClosed != 0;

    // k_NO_SEGMENT exceeds every valid index, so it ends up here as well.
    if (m_uCurrSegment >= n) m_uCurrSegment = res->GetClosestEntry(p);
    if (m_uCurrSegment >= n) m_uCurrSegment = 0;
    const unsigned int s0 = m_uCurrSegment;
    unsigned int s = s0;
    // Bounded by the entry count so that a degenerate loop (all entries on one
    // spot) cannot cycle for ever.
    for (unsigned int guard = 0; guard <= 2 * n; ++guard)
    {
        // Step back while the position is behind this entry, forward once it has reached the next.
        // The walk rests where the position lies between two neighbouring planes.
        if (Along(entries[s], p) < 0.0f)
        {
            if (s == 0)
            {
                // Before the start of an open spline the walk stays on entry 0 and m_fSegmentAlong
                // is negative.
                if (!loop) break;
                s = n - 1;
            }
            else
                --s;
        }
        else
        {
            unsigned int next = s + 1;
            if (next >= n)
            {
                if (!loop) break;
                next = 0;
            }
            // next equals s on a loop of one entry.
            if (next == s || Along(entries[next], p) < 0.0f) break;
            s = next;
        }
        m_uCurrSegment = s;
        if (s == s0) break;
    }
    m_uCurrSegment = s;

    const KeAITrackSplineResourceEntry& e = entries[s];
    m_fSegmentAlong = Along(e, p);
    m_fDistanceAlong = e.m_fStartDistance + m_fSegmentAlong;
    m_fRacingLineOffset = e.m_mRacingLine.r[0].Dot3(p - e.m_mRacingLine.r[3]);
    m_vPosition = p;
    m_vTrackSide = e.m_mCentreLine.r[0];
    m_vTrackUp = e.m_mCentreLine.r[1];
    m_vTrackForward = e.m_mCentreLine.r[2];
    m_fWidth = e.m_fWidth;

    const KeVector4& x = e.m_mCentreLine.r[0];
    const float w = e.m_fWidth;
    // The X axis points to the left edge, so across the road a falls from 0 at the left to -w at
    // the right. With w = 10 and a position 3 m in from the left, a = -3 and the ratio is 0.3.
    const float a = x.Dot3(p - e.m_vLeftEdge);
    const float b = x.Dot3(p - e.m_vRightEdge);
    if (-w < a && a < 0.0f) m_fRatioAcrossTrack = a / -w;
    else m_fRatioAcrossTrack = b < 0.0f ? 1.0f : 0.0f;
    // a is positive beyond the left edge and -b beyond the right one, so the larger, floored at 0,
    // is the distance off the road.
    float out = a;
    if (-b > out) out = -b;
    if (out < 0.0f) out = 0.0f;
    m_fOutsideDistance = out;
    const float c = x.Dot3(e.m_mRacingLine.r[3] - e.m_vLeftEdge);
    m_fRacingLineRatio = (-w < c && c < 0.0f) ? c / -w : 0.0f;
    float q = m_fRatioAcrossTrack;
    q = q < 0.0f ? 0.0f : (q > 1.0f ? 1.0f : q);
    const float r = m_fRacingLineRatio;
    // Runs from -1 at the left edge through 0 on the racing line to +1 at the right, each side
    // scaled by its own width. With r = 0.4 and q = 0.7 it is 0.3 / 0.6 = 0.5, stored as 0.75.
    float sAcross = 0.0f;
    // r is 0 only when q < r cannot hold (q >= 0), so the division below is safe.
    if (q < r) sAcross = -(1.0f - q / r);
    else if (q > r && r < 1.0f) sAcross = (q - r) / (1.0f - r);
    m_fRatioAcrossRacingLine = (sAcross + 1.0f) / 2.0f;
}

// Looks from the entry after the current one, so an apex mark on the current entry counts only as
// a full lap ahead on a loop.
float KeAITrackSplineTracker::GetNextApexDistance(unsigned int* outIndex, float* outCornerAngle) const
{
    if (outIndex) *outIndex = k_NO_SEGMENT;
    if (outCornerAngle) *outCornerAngle = 0.0f;
    const KeAITrackSplineResource* res = m_pResource;
    if (!res || res->m_uNumEntries == 0 || m_uCurrSegment >= res->m_uNumEntries) return k_NO_APEX;
    const unsigned int n = res->m_uNumEntries;
    const bool loop = res->m_bClosed != 0;
    float sum = 0.0f;
    unsigned int i = m_uCurrSegment;
    // At most one full lap: the current entry itself is the last one looked at.
    for (unsigned int step = 0; step < n; ++step)
    {
        ++i;
        if (i >= n)
        {
            if (!loop) return k_NO_APEX;
            // Start distances begin again at entry 0, so a lap is added: at 950 m on a 1000 m
            // loop, an apex at 30 m gives 1000 + 30 - 950 = 80.
            sum += res->GetTotalLength();
            i = 0;
        }
        const KeAITrackSplineResourceEntry& e = res->m_pEntries[i];
        if (e.m_uFlags & KeAITrackSplineResource::k_APEX_FLAG)
        {
            if (outIndex) *outIndex = i;
            if (outCornerAngle) *outCornerAngle = e.m_fCornerAngle;
            return sum + e.m_fStartDistance - m_fDistanceAlong;
        }
    }
    return k_NO_APEX;
}

// Turns a ratio across the road (0 left, 1 right) into the -1..1 offset that GetPositionDownTrack
// takes for the racing line, using the width and line ratio of the last Update. With width 10 and
// line ratio 0.4, ratio 0.7 gives (7 - 4) / (10 - 4) = 0.5.
float KeAITrackSplineTracker::GetConvertRatioAcrossTrackToRacingLineOffset(float ratio) const
{
    const float w = m_fWidth;
    const float a = w * ratio, b = w * m_fRacingLineRatio;
    if (a < b) return (a > 0.0f && b > 0.0f) ? -(1.0f - a / b) : -1.0f;
    if (a > w) return 1.0f;
    if (a > b && w > b) return (a - b) / (w - b);
    return 0.0f;
}

unsigned int KeAITrackSplineTracker::GetPositionDownTrack(KeMatrix4& out, float d, unsigned int line, float offset) const
{
    out = KeMatrix4();
    out.r[3] = m_vPosition;
    const KeAITrackSplineResource* res = m_pResource;
    if (!res || res->m_uNumEntries == 0 || m_uCurrSegment >= res->m_uNumEntries) return k_NO_SEGMENT;
    const unsigned int n = res->m_uNumEntries;
    const bool loop = res->m_bClosed != 0;
    const KeAITrackSplineResourceEntry* entries = res->m_pEntries;
    const unsigned int s = m_uCurrSegment;
    unsigned int from = s, to = s;
    float t = 0.0f;
    // Zero-length entries on a loop would never use up the distance: bound the walk.
    const unsigned int guardMax = 4 * n + 8;
    if (d >= 0.0f)
    {
        // Measured from the current entry's start. With 3 m along, d = 20 and entries of 10 m, 23
        // shrinks to 3 two entries on, and t = 0.3.
        float rest = m_fSegmentAlong + d;
        unsigned int k = s;
        unsigned int guard = 0;
        for (;;)
        {
            unsigned int next = k + 1;
            if (next >= n) next = loop ? 0 : k;
            if (next == k)
            {
                // No entry follows, so the result is pinned to the last entry.
                from = k > 0 ? k - 1 : 0;
                to = k;
                t = 1.0f;
                break;
            }
            const float len = entries[k].m_fLength;
            if (rest - len > 0.0f && ++guard < guardMax)
            {
                rest -= len;
                k = next;
                continue;
            }
            t = len > 0.0f ? rest / len : 1.0f;
            to = next;
            from = to == 0 ? n - 1 : to - 1;
            break;
        }
    }
    else
    {
        unsigned int k = s + 1;
        if (k >= n) k = loop ? 0 : n - 1;
        // Measured backwards from the next entry's start. With 3 m along, d = -5 and lengths of
        // 10, rest is 12: one entry is used up, then t = 1 - 2 / 10 = 0.8 between the previous
        // entry and the current one.
        float rest = -d - m_fSegmentAlong + entries[s].m_fLength;
        unsigned int guard = 0;
        for (;;)
        {
            if (k == 0 && !loop)
            {
                from = to = 0;
                t = 0.0f;
                break;
            }
            const unsigned int prev = k == 0 ? n - 1 : k - 1;
            const float len = entries[prev].m_fLength;
            if (rest - len > 0.0f && ++guard < guardMax)
            {
                rest -= len;
                k = prev;
                continue;
            }
            t = len > 0.0f ? 1.0f - rest / len : 0.0f;
            from = prev;
            to = k;
            break;
        }
    }
    if (from > n - 1) from = n - 1;
    if (to > n - 1) to = n - 1;
    const KeMatrix4& mf = line == 0 ? entries[from].m_mCentreLine : entries[from].m_mRacingLine;
    const KeMatrix4& mt = line == 0 ? entries[to].m_mCentreLine : entries[to].m_mRacingLine;
    KeVector4 pos = KeLerp4(mf.r[3], mt.r[3], t);
    const KeVector4 x = KeLerp4(mf.r[0], mt.r[0], t).Normalised3().Xyz0();
    const KeVector4 y1 = KeLerp4(mf.r[1], mt.r[1], t).Normalised3().Xyz0();
    // Blended axes need not stay perpendicular, so z and y are rebuilt around x, which is kept.
    const KeVector4 z = x.Cross3(y1);
    const KeVector4 y = z.Cross3(x);
    if (offset != 0.0f)
    {
        float dTo, dFrom;
        if (line == 0)
        {
            dTo = entries[to].m_fWidth * 0.5f;
            dFrom = entries[from].m_fWidth * 0.5f;
        }
        else
        {
            // The racing line is seldom central, so the scale is the distance to the edge on the
            // side the offset points to.
            const KeVector4& edgeTo = offset < 0.0f ? entries[to].m_vLeftEdge : entries[to].m_vRightEdge;
            const KeVector4& edgeFrom = offset < 0.0f ? entries[from].m_vLeftEdge : entries[from].m_vRightEdge;
            dTo = (edgeTo - mt.r[3]).Length3();
            dFrom = (edgeFrom - mf.r[3]).Length3();
        }
        const float dist = t * dTo + (1.0f - t) * dFrom;
        // X points left, hence the minus sign: a positive offset moves right.
        pos = pos - x * (offset * dist);
    }
    out = KeMatrix4(x, y, z, pos);
    return d >= 0.0f ? to : from;
}
