#include "game/trackgen/road/TrackMeshUndulator.h"

#include "engine/core/KeCoreDataCurve.h"
#include "engine/core/KeCoreRandom.h"
#include "game/trackgen/TrackGenTunables.h"
#include "game/trackgen/centreline/TrackSpline.h"

#include <cmath>

namespace
{
constexpr float k_twoPowMinus32 = 2.3283064e-10f;

struct BumpCandidate
{
    float m_fHeight = 0.0f;
    unsigned int m_uFirst = 0;
    unsigned int m_uLast = 0;
};

bool Contains(const KeCoreArray<unsigned int>& list, unsigned int value)
{
    for (unsigned int i = 0; i < list.GetCount(); ++i)
        if (list[i] == value)
            return true;
    return false;
}
}

void TrackMeshUndulator::AddUndulation(const TrackMeshParams& params, Mesh<TrackMeshVertex>& mesh)
{
    m_bNewGeneration = params.m_bNewGeneration;
    KeCoreArray<TrackSegmentDescription> segments;
    KeCoreArray<unsigned int> straights;
    KeCoreArray<unsigned int> corners;
    CreateTrackMapping(params, mesh, segments, straights, corners);
    KeCoreRandom random;
    random.init_genrand(params.m_uSeed);
    if (m_tunables.m_bAddCamber)
        AddCamberToCorners(params, segments, corners, random, mesh.m_vertices);
    if (m_tunables.m_bAddBumps)
        AddBumps(params, segments, straights, random, mesh.m_vertices);
}

void TrackMeshUndulator::CreateTrackMapping(const TrackMeshParams& params, const Mesh<TrackMeshVertex>& mesh,
                                            KeCoreArray<TrackSegmentDescription>& segments,
                                            KeCoreArray<unsigned int>& straights,
                                            KeCoreArray<unsigned int>& corners) const
{
    const KeCoreArray<SplineInterpolatedPoint>& points = params.m_pTrackSpline->GetInterpolatedPoints();
    const unsigned int n = points.GetCount();
    if (n < 2)
        return;
    const unsigned int C = params.GetNumWidthSegments() + 1;
    const KeCoreArray<TrackMeshVertex>& vertices = mesh.m_vertices;
    const float threshold = m_tunables.m_fCornerCurvatureAngleDegs * 3.14159265f / 180.0f;
    auto isCorner = [&](unsigned int k) { return std::fabs(points[k].m_fCornerAngle) >= threshold; };

    unsigned int s = 0;
    while (s < n - 1)
    {
        TrackSegmentDescription segment;
        segment.m_uIndex = segments.GetCount();
        segment.m_uFirstPoint = s;
        segment.m_fStartFraction = points[s + 1].m_fLengthFraction;
        const bool corner = isCorner(s);
        (corner ? corners : straights).Add(segment.m_uIndex);
        unsigned int k = s + 1;
        while (k < n && isCorner(k) == corner)
        {
            segment.m_fLength += (points[k].m_vPosition - points[k - 1].m_vPosition).Length3();
            const unsigned int r0 = (k - 1) * C;
            const unsigned int r1 = k * C;
            if (r1 + C - 1 < vertices.GetCount())
            {
                segment.m_fRightEdgeLengthSq += (vertices[r1].m_vPosition - vertices[r0].m_vPosition).LengthSquared3();
                segment.m_fLeftEdgeLengthSq +=
                    (vertices[r1 + C - 1].m_vPosition - vertices[r0 + C - 1].m_vPosition).LengthSquared3();
            }
            ++k;
        }
        segment.m_uLastPoint = k - 1;
        segments.Add(segment);
        s = k;
    }
}

bool TrackMeshUndulator::IsEligibleCornerForCamber(const KeCoreArray<TrackSegmentDescription>& segments,
                                                   unsigned int i, const KeCoreArray<unsigned int>& corners) const
{
    const TrackSegmentDescription& s = segments[i];
    if (!(s.m_fLength > m_tunables.m_fMinCornerLengthForCamber))
        return false;
    if (s.m_fStartFraction < 0.01f || s.m_fStartFraction > 0.99f)
        return false;
    if (i == 0 || i + 1 >= segments.GetCount())
        return false;
    if (Contains(corners, i - 1) || Contains(corners, i + 1))
        return false;
    const unsigned int minRows = m_tunables.m_uCamberHeightMinVertexOffset;
    return segments[i - 1].m_uLastPoint - segments[i - 1].m_uFirstPoint >= minRows &&
           segments[i + 1].m_uLastPoint - segments[i + 1].m_uFirstPoint >= minRows;
}

void TrackMeshUndulator::GetTrackWidthVertexFractions(const KeCoreArray<TrackMeshVertex>& vertices, unsigned int C,
                                                      float width, KeCoreArray<float>& out) const
{
    out.RemoveAll();
    if (C == 0)
        return;
    out.GrowTo(C);
    const float inv = width != 0.0f ? 1.0f / width : 0.0f;
    float running = 0.0f;
    out.Add(0.0f);
    for (unsigned int c = 1; c + 1 < C; ++c)
    {
        if (c < vertices.GetCount())
            running += (vertices[c].m_vPosition - vertices[c - 1].m_vPosition).Length3();
        out.Add(running * inv);
    }
    if (C > 1)
        out.Add(1.0f);
}

float TrackMeshUndulator::CamberProfile(const KeCoreArray<float>& f, unsigned int column, unsigned int side) const
{
    const float x = side ? f[column] : 1.0f - f[column];
    return m_tunables.m_camberCurve.SmoothLookup(x);
}

void TrackMeshUndulator::AddCamberToCorner(const TrackSegmentDescription& segment, float height,
                                           const KeCoreArray<float>& f, KeCoreArray<TrackMeshVertex>& vertices,
                                           unsigned int side) const
{
    const unsigned int C = f.GetCount();
    for (unsigned int row = segment.m_uFirstPoint; row <= segment.m_uLastPoint; ++row)
        for (unsigned int c = 0; c < C; ++c)
            if (row * C + c < vertices.GetCount())
                vertices[row * C + c].m_vPosition.y += height * CamberProfile(f, c, side);
}

void TrackMeshUndulator::BlendCamberIntoStraight(unsigned int a, unsigned int b, const KeCoreArray<float>& f,
                                                 float height, KeCoreArray<TrackMeshVertex>& vertices,
                                                 unsigned int side, bool rising) const
{
    if (b < a)
        return;
    const unsigned int C = f.GetCount();
    for (unsigned int k = a; k <= b; ++k)
    {
        // A single-row range is the row next to the corner: full weight.
        const float t = b > a ? float(b - k) / float(b - a) : 0.0f;
        float weight = rising ? 1.0f - t : t;
        if (b == a)
            weight = 1.0f;
        weight = weight < 0.0f ? 0.0f : (weight > 1.0f ? 1.0f : weight);
        for (unsigned int c = 0; c < C; ++c)
            if (k * C + c < vertices.GetCount())
                vertices[k * C + c].m_vPosition.y += weight * height * CamberProfile(f, c, side);
    }
}

void TrackMeshUndulator::AddCamberToCorners(const TrackMeshParams& params,
                                            const KeCoreArray<TrackSegmentDescription>& segments,
                                            KeCoreArray<unsigned int> corners, KeCoreRandom& random,
                                            KeCoreArray<TrackMeshVertex>& vertices) const
{
    KeCoreArray<unsigned int> eligible;
    for (unsigned int i = 0; i < corners.GetCount(); ++i)
        if (IsEligibleCornerForCamber(segments, corners[i], corners))
            eligible.Add(corners[i]);

    float bandSum = 0.0f;
    for (unsigned int e = 0; e < params.m_borders.GetCount(); ++e)
        bandSum += params.m_borders[e].m_fWidth;
    KeCoreArray<float> f;
    GetTrackWidthVertexFractions(vertices, params.GetNumWidthSegments() + 1, params.m_fTrackWidth + 2.0f * bandSum, f);

    const unsigned int minOffset = m_tunables.m_uCamberHeightMinVertexOffset;
    const unsigned int maxOffset = m_tunables.m_uCamberHeightMaxVertexOffset;
    const unsigned int offsetRange = maxOffset > minOffset ? maxOffset - minOffset : 1u;
    // The frequency is a share of the eligible corners; each pick removes one,
    // so the count never outruns the list.
    const float frequency = params.m_fCamberFrequency < 0.0f ? 0.0f : params.m_fCamberFrequency;
    unsigned int N = (unsigned int)(float(eligible.GetCount()) * frequency);
    if (N > eligible.GetCount())
        N = eligible.GetCount();
    for (unsigned int pickCount = 0; pickCount < N; ++pickCount)
    {
        const unsigned int pick = random.genrand_u32() % eligible.GetCount();
        const TrackSegmentDescription& c = segments[eligible[pick]];
        const float H = params.m_fCamberHeight;
        const float lo = m_tunables.m_fMinCamberHeight < H ? m_tunables.m_fMinCamberHeight : H;
        const float height = lo + (H - lo) * (float(random.genrand_u32()) * k_twoPowMinus32);
        const unsigned int side = c.m_fRightEdgeLengthSq <= c.m_fLeftEdgeLengthSq ? 1u : 0u;
        AddCamberToCorner(c, height, f, vertices, side);
        const unsigned int L = minOffset + random.genrand_u32() % offsetRange;

        const TrackSegmentDescription& p = segments[c.m_uIndex - 1];
        const unsigned int pFirst = L > p.m_uLastPoint ? p.m_uLastPoint : p.m_uLastPoint - L;
        BlendCamberIntoStraight(pFirst > p.m_uFirstPoint ? pFirst : p.m_uFirstPoint, p.m_uLastPoint, f, height,
                                vertices, side, true);
        const TrackSegmentDescription& q = segments[c.m_uIndex + 1];
        const unsigned int qLast = q.m_uFirstPoint + L < q.m_uLastPoint ? q.m_uFirstPoint + L : q.m_uLastPoint;
        BlendCamberIntoStraight(q.m_uFirstPoint, qLast, f, height, vertices, side, false);

        eligible[pick] = eligible[eligible.GetCount() - 1];
        eligible.RemoveAtIndex(eligible.GetCount() - 1);
    }
}

bool TrackMeshUndulator::IsEligibleStraightForBump(const TrackSegmentDescription& s, float len,
                                                   unsigned int& count) const
{
    if (!m_bNewGeneration)
    {
        const float needed = float(m_tunables.m_uBumpMinStartDist) + std::trunc(len) + float(m_tunables.m_uBumpMaxEndDist);
        count = needed < float(s.m_uLastPoint - s.m_uFirstPoint) ? 1u : 0u;
        return count != 0;
    }
    const float step = m_tunables.m_fV2BumpPreDist + len + m_tunables.m_fV2BumpPostDist;
    const float c = step > 0.0f ? s.m_fLength / step : 0.0f;
    count = c >= 1.0f && c < 4.0e9f ? (unsigned int)c : 0u;
    return count != 0;
}

void TrackMeshUndulator::AddBumps(const TrackMeshParams& params, const KeCoreArray<TrackSegmentDescription>& segments,
                                  KeCoreArray<unsigned int> straights, KeCoreRandom& random,
                                  KeCoreArray<TrackMeshVertex>& vertices) const
{
    const float R = m_bNewGeneration ? m_tunables.m_fV2HeightToLengthRatio : m_tunables.m_fBumpHeightToLengthRatio;
    const KeCoreArray<SplineInterpolatedPoint>& points = params.m_pTrackSpline->GetInterpolatedPoints();
    KeCoreArray<BumpCandidate> candidates;
    for (unsigned int i = 0; i < straights.GetCount(); ++i)
    {
        const TrackSegmentDescription& s = segments[straights[i]];
        const float cap = params.m_fBumpForceLength != 0.0f ? params.m_fBumpHeight
                                                            : float(s.m_uLastPoint - s.m_uFirstPoint) / R;
        const float hi = cap < params.m_fBumpHeight ? cap : params.m_fBumpHeight;
        const float lo = hi < 0.75f * params.m_fBumpHeight ? hi : 0.75f * params.m_fBumpHeight;
        const float h = lo + float(random.genrand_u32()) * k_twoPowMinus32 * (hi - lo);
        const float len = params.m_fBumpForceLength != 0.0f ? params.m_fBumpForceLength : R * std::fabs(h);
        unsigned int count = 0;
        if (!IsEligibleStraightForBump(s, len, count))
            continue;
        if (count > 1 && params.m_uTrackMeshLodFlag)
        {
            const float step = len + m_tunables.m_fV2BumpPreDist + m_tunables.m_fV2BumpPostDist;
            unsigned int a = s.m_uFirstPoint;
            for (;;)
            {
                float sum = 0.0f;
                unsigned int k = a + 1;
                bool stop = false;
                for (;; ++k)
                {
                    if (k >= s.m_uLastPoint)
                    {
                        stop = true;
                        break;
                    }
                    sum += (points[k].m_vPosition - points[k - 1].m_vPosition).Length3();
                    if (sum > step)
                        break;
                }
                if (stop)
                    break;
                BumpCandidate candidate;
                candidate.m_fHeight = lo + (h - lo) * (float(random.genrand_u32()) * k_twoPowMinus32);
                candidate.m_uFirst = a;
                candidate.m_uLast = k;
                candidates.Add(candidate);
                a = k;
            }
        }
        else
        {
            BumpCandidate candidate;
            candidate.m_fHeight = h;
            candidate.m_uFirst = s.m_uFirstPoint;
            candidate.m_uLast = s.m_uLastPoint;
            candidates.Add(candidate);
        }
    }

    static const float k_lengthScales[3] = {1.0f, 2.25f, 1.0f};
    const float frequency = params.m_fBumpFrequency < 0.0f ? 0.0f : params.m_fBumpFrequency;
    unsigned int N = (unsigned int)(float(candidates.GetCount()) * frequency);
    if (N > candidates.GetCount())
        N = candidates.GetCount();
    for (unsigned int pickCount = 0; pickCount < N; ++pickCount)
    {
        const unsigned int pick = random.genrand_u32() % candidates.GetCount();
        unsigned int k = random.genrand_u32() % 3u;
        if (m_tunables.m_uBumpForceCurve != 0)
            k = (m_tunables.m_uBumpForceCurve - 1) % 3u;
        const BumpCandidate c = candidates[pick];
        float length = params.m_fBumpForceLength != 0.0f ? params.m_fBumpForceLength : R * std::fabs(c.m_fHeight);
        if (m_bNewGeneration)
            length *= k_lengthScales[k];
        AddBump(params, int(c.m_uFirst), int(c.m_uLast), c.m_fHeight, length, random, vertices,
                &m_tunables.m_bumpCurves[k]);
        candidates[pick] = candidates[candidates.GetCount() - 1];
        candidates.RemoveAtIndex(candidates.GetCount() - 1);
    }
}

void TrackMeshUndulator::AddBump(const TrackMeshParams& params, int first, int last, float height, float length,
                                 KeCoreRandom& random, KeCoreArray<TrackMeshVertex>& vertices,
                                 const KeCoreDataCurve* curve) const
{
    KeCoreArray<SplineInterpolatedPoint>& points = *params.m_pTrackSpline->GetInterpolatedPointsPtr();
    const unsigned int n = points.GetCount();
    const unsigned int C = params.GetNumWidthSegments() + 1;
    auto raiseRow = [&](unsigned int k, float value) {
        for (unsigned int c = 0; c < C; ++c)
            if (k * C + c < vertices.GetCount())
                vertices[k * C + c].m_vPosition.y += value;
        if (k < n)
            points[k].m_vPosition.y += value;
    };

    if (!m_bNewGeneration)
    {
        const int a = int(m_tunables.m_uBumpMinStartDist) + first;
        const int b = last - int(std::trunc(length)) - int(m_tunables.m_uBumpMaxEndDist);
        if (a >= b)
            return;
        const int start = a + int(random.genrand_u32() % unsigned(b - a));
        const int end = start + int(std::trunc(length));
        if (end == start || !(length > 0.0f))
            return;
        for (int k = start; k <= end; ++k)
            if (k >= 0)
                raiseRow(unsigned(k), height * curve->SmoothLookup(float(k - start) / length));
        return;
    }

    const float r = float(random.genrand_u32()) * k_twoPowMinus32;
    if (n == 0 || first < 0)
        return;
    const int e = last < int(n - 1) ? last : int(n - 1);
    if (!(first + 1 < e))
        return;
    const float pre = m_tunables.m_fV2BumpPreDist;
    const float offset = 0.3f * pre + 0.7f * pre * r;
    float total = 0.0f;
    for (int k = first + 1; k <= e - 1; ++k)
        total += (points[unsigned(k)].m_vPosition - points[unsigned(k - 1)].m_vPosition).Length3();
    if (total <= length)
        length = total;
    const float top = offset + length;
    float d = 0.0f;
    float scale = 1.0f;
    bool scaleChosen = false;
    const KeCoreArray<float>* blend = params.m_pRoadChangeBlend;
    for (int k = first + 1; k <= e - 1; ++k)
    {
        d += (points[unsigned(k)].m_vPosition - points[unsigned(k - 1)].m_vPosition).Length3();
        if (offset < d && d <= top && top > offset)
        {
            const float t = (d - offset) / (top - offset);
            if (t > 0.0f && t < 1.0f)
            {
                if (!scaleChosen)
                {
                    const float b = (blend && unsigned(k) < blend->GetCount()) ? (*blend)[unsigned(k)] : 0.0f;
                    scale = b >= 0.5f ? params.m_roadStyle2.m_fTrackBumpScale : params.m_roadStyle1.m_fTrackBumpScale;
                    scaleChosen = true;
                }
                raiseRow(unsigned(k), scale * height * curve->SmoothLookup(t));
            }
        }
    }
}
