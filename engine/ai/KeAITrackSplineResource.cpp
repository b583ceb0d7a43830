/*
 * Turns a list of road points with widths into an array of track entries, each with edges, a
 * centre frame, a racing frame and its distance along the track, and answers queries by position
 * or distance. CreateFromPoints drives the build in a fixed order: entries and lengths, then the
 * optional racing line, then the angles measured on that line, then the apexes that depend on the
 * angles, and last the search tree over the centre points. Distances are measured along the centre
 * line, and on a closed track they wrap.
 */
#include "engine/ai/KeAITrackSplineResource.h"

#include "engine/ai/KeAICreateTrackRacingLine.h"
#include "engine/ai/KeVector4KDTree.h"
#include "engine/core/KeCoreAllocator.h"

#include <cmath>

namespace
{
const KeVector4 k_up(0.0f, 1.0f, 0.0f, 0.0f);

// Frame whose Z axis is the forward direction: Y is world-up made
// perpendicular to Z, X = Y x Z.
void MakeFrame(const KeVector4& forward, const KeVector4& position, KeMatrix4& out)
{
    const KeVector4 z = forward.Xyz0();
    const KeVector4 u = z.Cross3(k_up);
    const KeVector4 v = u.Cross3(z);
    const KeVector4 w = v.Cross3(z);
    out.r[0] = w.Normalised3().Xyz0();
    out.r[1] = v.Normalised3().Xyz0();
    out.r[2] = z;
    out.r[3] = position.Xyz1();
}

KeVector4 Flatten(const KeVector4& v)
{
    return KeVector4(v.x, 0.0f, v.z, 0.0f).Normalised3();
}

// Reduces a unit direction to its slope as a 2D vector of horizontal and vertical parts, such as
// (0.8, 0.6) for y = 0.6. The dot product of two results is then the cosine of their pitch
// difference, whatever their headings. The test on s catches a y that rounding pushed past 1.
KeVector4 Pitch(const KeVector4& v)
{
    const float s = 1.0f - v.y * v.y;
    return KeVector4(s > 0.0f ? std::sqrt(s) : 0.0f, v.y, 0.0f, 0.0f);
}

// Rounding can push the dot product of unit vectors slightly past 1, where acos returns NaN.
float ClampedAcos(float d)
{
    return std::acos(d < -1.0f ? -1.0f : (d > 1.0f ? 1.0f : d));
}
}

KeAITrackSplineResource::KeAITrackSplineResource()
    : m_pKDTree(nullptr), m_pEntries(nullptr), m_uNumEntries(0), m_bClosed(0)
{
}

KeAITrackSplineResource::~KeAITrackSplineResource()
{
    Release();
}

// Resets the members to null and zero after freeing, so it can run repeatedly: before a rebuild
// and again from the destructor. The entries go back as raw memory, without destructor calls.
void KeAITrackSplineResource::Release()
{
    if (m_pEntries)
        KeCoreAllocator::ms_pFreeFunc(m_pEntries);
    m_pEntries = nullptr;
    m_uNumEntries = 0;
    if (m_pKDTree)
        KeCoreAllocator::Delete(m_pKDTree);
    m_pKDTree = nullptr;
}

// Fewer than two points, or a failed allocation of the entries, leave the previous spline as it
// was.
void KeAITrackSplineResource::CreateFromPoints(const KeCoreArray<CreateEntry>& points, unsigned int optimiseRacingLine,
                                               float loopDistance, float angleWindow)
{
    (void)optimiseRacingLine;
    unsigned int n = points.GetCount();
    if (n < 2)
        return;
    unsigned int closed = 0;
    // An end point this close to the start repeats it, so it is dropped and the last entry joins
    // the first instead: 101 points make 100 entries. Two points that close leave a single entry.
    if ((points[n - 1].m_vPosition - points[0].m_vPosition).Length3() < loopDistance)
    {
        closed = 1;
        --n;
    }

    KeAITrackSplineResourceEntry* entries = (KeAITrackSplineResourceEntry*)KeCoreAllocator::ms_pAllocateFunc(
        (unsigned int)(sizeof(KeAITrackSplineResourceEntry) * n), 16);
    if (entries == nullptr)
        return;
    // The old data goes only once the new block is there.
    Release();
    m_bClosed = closed;
    m_pEntries = entries;
    m_uNumEntries = n;

    KeCoreArray<KeVector4> mids;
    mids.GrowTo(n);
    for (unsigned int i = 0; i < n; ++i)
    {
        const CreateEntry& p = points[i];
        KeVector4 forward;
        KeVector4 side;
        if (p.m_bUseSide)
        {
            side = p.m_vSide;
            forward = side.Cross3(k_up).Normalised3();
        }
        else
        {
            KeVector4 d;
            if (n == 1)
                d = KeVector4();
            else if (i == 0)
                d = points[1].m_vPosition - points[0].m_vPosition;
            else if (i == n - 1)
                d = points[n - 1].m_vPosition - points[n - 2].m_vPosition;
            else
                d = (points[i + 1].m_vPosition - p.m_vPosition).Normalised3() +
                    (p.m_vPosition - points[i - 1].m_vPosition).Normalised3();
            forward = d.Normalised3().Xyz0();
            side = forward.Cross3(k_up).Normalised3();
        }
        const KeVector4 left = p.m_vPosition - side * p.m_fWidthLeft;
        const KeVector4 right = p.m_vPosition + side * p.m_fWidthRight;
        // The centre line runs midway between the edges, not through the input point: widths of 4
        // and 6 move it by 1 towards the wider side.
        const KeVector4 mid = (left + right) * 0.5f;
        mids.Add(mid);

        KeAITrackSplineResourceEntry* e = new (&entries[i]) KeAITrackSplineResourceEntry();
        // The low 24 bits carry the entry index; MarkApexes later adds its flag to the same word.
        e->m_uFlags = i & 0xFFFFFFu;
        MakeFrame(forward, mid, e->m_mCentreLine);
        e->m_mRacingLine = e->m_mCentreLine;
        e->m_vLeftEdge = left;
        e->m_vRightEdge = right;
        e->m_fWidth = (left - right).Length3();
        // A zero-width entry has its racing line on the edge, not at 0 / 0.
        e->m_fRacingLineRatio = e->m_fWidth > 0.0f ? (left - mid).Length3() / e->m_fWidth : 0.0f;
    }
    // A second loop, because a length needs the next midpoint. The last entry of a loop measures
    // back to the first; on an open track it repeats the gap before it. Lengths 4, 5, 6 give start
    // distances 0, 4, 9.
    for (unsigned int i = 0; i < n; ++i)
    {
        KeAITrackSplineResourceEntry& e = entries[i];
        if (i + 1 < n)
            e.m_fLength = (mids[i + 1] - mids[i]).Length3();
        else if (closed)
            e.m_fLength = (mids[0] - mids[n - 1]).Length3();
        else
            e.m_fLength = n >= 2 ? (mids[n - 1] - mids[n - 2]).Length3() : 0.0f;
        e.m_fStartDistance = i == 0 ? 0.0f : entries[i - 1].m_fStartDistance + entries[i - 1].m_fLength;
    }
    // Must come before ComputeAngles, which reads the racing frames, and MarkApexes must follow,
    // since it reads the corner angles.
    if (optimiseRacingLine && n >= 2)
        OptimiseRacingLine(mids);
    ComputeAngles(angleWindow);
    if (optimiseRacingLine && n >= 2)
        MarkApexes();

    // Each tree point carries its entry index cast to a pointer, so entry 0 travels as a null
    // pointer and null is a valid result.
    KeCoreArray<void*> users;
    users.GrowTo(n);
    for (unsigned int i = 0; i < n; ++i)
        users.Add((void*)(uintptr_t)i);
    m_pKDTree = KeCoreAllocator::New<KeVector4KDTree>();
    if (m_pKDTree)
        m_pKDTree->Create(mids.GetData(), users.GetData(), n);
}

// For each entry, measures the strongest change of pitch and of heading on the racing line, in
// radians with a sign. The window begins about w behind the entry and runs about 2 * w forward
// from there. A w of zero or less makes both angles zero.
void KeAITrackSplineResource::ComputeAngles(float w)
{
    const unsigned int n = m_uNumEntries;
    KeAITrackSplineResourceEntry* e = m_pEntries;
    for (unsigned int i = 0; i < n; ++i)
    {
        // Window start: walk back until the window is used up; never wraps.
        unsigned int j = i;
        if (w > 0.0f && i > 0)
        {
            float rest = w;
            unsigned int k = i;
            // With lengths of 10 and w = 25, entry 5 walks back to entry 2. Entries near the start
            // get a shorter window.
            while (k > 0)
            {
                --k;
                rest -= e[k].m_fLength;
                j = k;
                if (rest <= 0.0f)
                    break;
            }
        }
        const KeVector4 posI = e[i].m_mRacingLine.Pos();

        // Hill angle.
        const KeVector4 p = Pitch(e[j].m_mRacingLine.ZAxis());
        const KeVector4 nrm = p.Cross3(KeVector4(0.0f, 0.0f, 1.0f, 0.0f));
        const KeVector4 q = Pitch((posI - e[j].m_mRacingLine.Pos()).Normalised3());
        // Negative when the entry lies above the line that continues the pitch at the window
        // start, so climbing out of that pitch counts as negative.
        const float hillSign = nrm.Dot3(q) < 0.0f ? -1.0f : 1.0f;
        // Holds the smallest cosine found, which is the largest angle.
        float m = 1.0f;
        if (2.0f * w > 0.0f)
        {
            float dist = 0.0f;
            unsigned int k = j;
            unsigned int guard = 0;
            // The guard limits the walk to one lap when a closed track is shorter than the window;
            // an open track stops at its last entry.
            while ((k < n - 1 || m_bClosed) && guard < n)
            {
                k = (k + 1) % n;
                ++guard;
                const float d = p.Dot3(Pitch(e[k].m_mRacingLine.ZAxis()));
                m = d < m ? d : m;
                dist += e[k].m_fLength;
                if (dist >= 2.0f * w)
                    break;
            }
        }
        e[i].m_fHillAngle = hillSign * ClampedAcos(m);

        // Corner angle.
        const KeVector4 x = Flatten(e[i].m_mRacingLine.XAxis());
        unsigned int prev, next;
        if (m_bClosed)
        {
            prev = i == 0 ? n - 1 : i - 1;
            next = (i + 1) % n;
        }
        else
        {
            prev = i == 0 ? 0 : i - 1;
            next = i + 1 < n ? i + 1 : i;
        }
        // The sign is 1 when the chord from the previous to the next entry leans to the -X side of
        // this entry's frame, otherwise -1, which includes an exactly straight chord.
        const float turn = x.Dot3(Flatten(e[next].m_mRacingLine.Pos() - e[prev].m_mRacingLine.Pos())) < 0.0f ? 1.0f
                                                                                                               : -1.0f;
        // The reference direction starts as the entry's own heading and is replaced by the heading
        // or chord behind it that leans furthest against the turn. The corner is thus measured
        // from the direction of approach, even when this entry is already well into it.
        KeVector4 r = Flatten(e[i].m_mRacingLine.ZAxis());
        float best = 0.0f;
        if (i > j)
        {
            for (unsigned int k = i; k-- > j;)
            {
                const KeVector4 a = Flatten(posI - e[k].m_mRacingLine.Pos());
                const KeVector4 b = Flatten(e[k].m_mRacingLine.ZAxis());
                const float sa = turn * x.Dot3(a);
                const float sb = turn * x.Dot3(b);
                if (sa < best && sa < sb)
                {
                    r = a;
                    best = sa;
                }
                else if (sb < sa && sb < best)
                {
                    r = b;
                    best = sb;
                }
            }
        }
        const KeVector4 s = k_up.Cross3(r);
        float mc = 1.0f;
        if (2.0f * w > 0.0f)
        {
            float dist = 0.0f;
            unsigned int k = j;
            unsigned int guard = 0;
            while ((k < n - 1 || m_bClosed) && guard < n)
            {
                k = (k + 1) % n;
                ++guard;
                const KeVector4 t = Flatten(e[k].m_mRacingLine.ZAxis());
                const float d = r.Dot3(t);
                const float sideSign = s.Dot3(t) < 0.0f ? -1.0f : 1.0f;
                // Only headings that swing from the reference to the side of the turn count; a
                // bend the other way within the window is ignored.
                if (d < mc && turn * sideSign > 0.0f)
                    mc = d;
                dist += e[k].m_fLength;
                if (dist >= 2.0f * w)
                    break;
            }
        }
        e[i].m_fCornerAngle = turn * ClampedAcos(mc);
    }
}

// Includes the last entry's own length, so on a loop the closing gap is part of the total.
float KeAITrackSplineResource::GetTotalLength() const
{
    if (m_uNumEntries == 0)
        return 0.0f;
    const KeAITrackSplineResourceEntry& last = m_pEntries[m_uNumEntries - 1];
    return last.m_fStartDistance + last.m_fLength;
}

// Returns 0 when there is no tree or nothing was found, which a caller cannot tell from entry 0.
unsigned int KeAITrackSplineResource::GetClosestEntry(const KeVector4& position) const
{
    if (m_pKDTree == nullptr)
        return 0;
    KeVector4 point;
    void* user = nullptr;
    if (!m_pKDTree->GetNearest(position, point, user, nullptr))
        return 0;
    return (unsigned int)(uintptr_t)user;
}

// Starts the search from the hinted entry's centre point, which is the point the tree was built
// with. A hint out of range falls back to the full search.
unsigned int KeAITrackSplineResource::GetClosestEntryFromHint(const KeVector4& position, unsigned int hint) const
{
    if (m_pKDTree == nullptr || hint >= m_uNumEntries)
        return GetClosestEntry(position);
    KeVector4 point;
    void* user = nullptr;
    if (!m_pKDTree->GetNearestFromSeed(position, m_pEntries[hint].m_mCentreLine.Pos(), (void*)(uintptr_t)hint,
                                       point, user))
        return 0;
    return (unsigned int)(uintptr_t)user;
}

float KeAITrackSplineResource::WrapDistance(float d) const
{
    const float total = GetTotalLength();
    // A loop of no length cannot be wrapped (and need not be).
    if (!m_bClosed || !(total > 0.0f) || !std::isfinite(d))
        return d;
    // fmod keeps the sign, so on a total of 1000 a distance of -10 stays -10 and becomes 990
    // below. A tiny negative value can round up to total itself, which GetSegmentAtDistance maps
    // to the last entry.
    d = std::fmod(d, total);
    if (d < 0.0f)
        d += total;
    return d;
}

// Finds the last entry that starts at or before d. With starts 0, 4, 9 and d = 5 the search ends
// on entry 2, whose start lies beyond d, so the step back gives 1.
unsigned int KeAITrackSplineResource::GetSegmentAtDistance(float d) const
{
    const unsigned int n = m_uNumEntries;
    if (n == 0)
        return 0;
    d = WrapDistance(d);
    const float total = GetTotalLength();
    // Written as a negation so that NaN also ends up at entry 0.
    if (!(d > 0.0f))
        return 0;
    if (d >= total)
        return n - 1;
    unsigned int lo = 0, hi = n, mid = n / 2;
    while (lo < hi)
    {
        const float s = m_pEntries[mid].m_fStartDistance;
        if (s < d)
            lo = mid + 1;
        else if (s == d)
            break;
        else
            hi = mid;
        mid = (lo + hi) / 2;
    }
    // The search ends at n when d lies past the last start, hence the clamp.
    unsigned int result = mid < n - 1 ? mid : n - 1;
    if (result > 0 && m_pEntries[result].m_fStartDistance > d)
        --result;
    return result;
}

// Slides the entry's frame along its own Z axis by the remaining distance; orientation is not
// blended between entries. On an open track, distances before the start or past the end continue
// straight from the first or last entry.
void KeAITrackSplineResource::GetTransformAtDistance(KeMatrix4& out, float distance, unsigned int line) const
{
    out = KeMatrix4();
    if (m_uNumEntries == 0)
        return;
    distance = WrapDistance(distance);
    const KeAITrackSplineResourceEntry& e = m_pEntries[GetSegmentAtDistance(distance)];
    const KeMatrix4& frame = line ? e.m_mRacingLine : e.m_mCentreLine;
    out = frame;
    out.r[3] = (frame.Pos() + frame.ZAxis() * (distance - e.m_fStartDistance)).Xyz1();
}

// Needs at least two entries, because the last one takes its direction from the one before it.
void KeAITrackSplineResource::OptimiseRacingLine(const KeCoreArray<KeVector4>& mids)
{
    const unsigned int n = m_uNumEntries;
    KeAICreateTrackRacingLine line;
    line.m_segments.GrowTo(n + 1);
    for (unsigned int i = 0; i < n; ++i)
    {
        KeAICreateTrackRacingLine::sSegment seg;
        seg.m_vLeft = m_pEntries[i].m_vLeftEdge;
        seg.m_vRight = m_pEntries[i].m_vRightEdge;
        seg.m_vBandLeft = seg.m_vLeft;
        seg.m_vBandRight = seg.m_vRight;
        seg.m_vRacing = mids[i];
        line.m_segments.Add(seg);
        if (i >= 1)
            line.m_fTrackLength += (mids[i] - mids[i - 1]).Length3();
    }
    // The step distance of 40 sets the coarsest spacing: entries 4 apart give a first step of 10
    // and passes of 5, 2 and 1.
    line.Calculate(1.0f, 1.0f, 40.0f);
    for (unsigned int i = 0; i < n; ++i)
    {
        const KeVector4 q = line.m_segments[i].m_vRacing;
        const KeVector4 z = i + 1 < n ? (line.m_segments[i + 1].m_vRacing - q) : (q - line.m_segments[i - 1].m_vRacing);
        KeAITrackSplineResourceEntry& e = m_pEntries[i];
        MakeFrame(z.Xyz0().Normalised3(), q, e.m_mRacingLine);
        // A zero-width entry has no place across: report its left edge, as the centre line does.
        e.m_fRacingLineRatio = e.m_fWidth > 0.0f ? (e.m_vLeftEdge - e.m_mRacingLine.Pos()).Length3() / e.m_fWidth : 0.0f;
    }
}

// Flags entries where the racing line comes closest to an edge inside a real corner. It slides a
// window of three entries along the track and judges the middle one, c, once the entry after it is
// known.
void KeAITrackSplineResource::MarkApexes()
{
    const unsigned int n = m_uNumEntries;
    KeAITrackSplineResourceEntry* e = m_pEntries;
    float dist = 40.0f, lastRatio = -1.0f;
    int lastSide = 0; // 0 left, 1 right
    int side = 0;
    // The value n means no apex yet; no index reaches it, so the early exit at the end of the loop
    // cannot fire.
    unsigned int firstApex = n;
    float dL[3] = {0, 0, 0}, dR[3] = {0, 0, 0}, ratio[2] = {0, 0};
    // A loop without any apex has no natural end: stop after one further lap.
    const unsigned long long limit = m_bClosed ? 2ull * n : n;
    for (unsigned long long k = 0; k < limit; ++k)
    {
        const unsigned int idx = (unsigned int)(k % n);
        const KeAITrackSplineResourceEntry& en = e[idx];
        dL[0] = dL[1];
        dL[1] = dL[2];
        dR[0] = dR[1];
        dR[1] = dR[2];
        dL[2] = (en.m_vLeftEdge - en.m_mRacingLine.Pos()).Length3();
        dR[2] = (en.m_vRightEdge - en.m_mRacingLine.Pos()).Length3();
        if (k >= 2)
        {
            const int prevSide = side;
            side = dL[2] < dR[2] ? 0 : 1;
            ratio[0] = ratio[1];
            ratio[1] = en.m_fWidth > 0.0f ? (dL[2] < dR[2] ? dL[2] : dR[2]) / en.m_fWidth : 0.0f;
            // Soon after an apex, further minima on the same side belong to the same corner: all
            // within 10, and up to 40 as long as the line has not moved away from the edge by
            // another 0.05 of the width.
            if (lastRatio != -1.0f && dist < 40.0f && side == lastSide && (dist < 10.0f || ratio[1] < lastRatio + 0.05f))
            {
                lastSide = side;
            }
            else
            {
                const unsigned int c = (unsigned int)((k - 1) % n);
                bool left = false, right = false;
                if (dL[2] < dR[2])
                    left = dL[1] <= dL[0] && dL[2] > dL[1];
                else
                    right = dR[1] <= dR[0] && dR[2] > dR[1];
                const float ca = e[c].m_fCornerAngle;
                // An apex needs a corner angle above about 10 degrees, a line noticeably off the
                // middle (0.5 would be the exact centre), and a turn towards the edge it touches,
                // positive for left.
                const bool stands = (left || right) && std::fabs(ca) > 0.17453292f && ratio[0] < 0.475f &&
                                    (left ? ca >= 0.0f : ca < 0.0f);
                if (stands)
                {
                    unsigned int mark = c;
                    if (c > 0)
                    {
                        const float cb = e[c - 1].m_fCornerAngle;
                        const bool sameSign = (cb < 0.0f ? -1 : 1) == (ca < 0.0f ? -1 : 1);
                        // The flag moves one entry back when the corner there is at least as sharp
                        // and bends the same way.
                        if (std::fabs(cb) >= std::fabs(ca) && sameSign)
                            mark = c - 1;
                    }
                    e[mark].m_uFlags |= k_APEX_FLAG;
                    if (firstApex == n)
                        firstApex = mark;
                    dist = 0.0f;
                    lastRatio = ratio[0];
                    lastSide = prevSide;
                }
                else
                    lastRatio = -1.0f;
            }
        }
        dist += en.m_fLength;
        if (!m_bClosed && k + 1 >= n)
            break;
        // A loop runs on into a second lap so that corners across the seam are judged too, and
        // stops on reaching the index of the first apex found.
        if (m_bClosed && k + 1 >= n && (unsigned int)((k + 1) % n) >= firstApex)
            break;
    }
}
