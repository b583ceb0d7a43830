/*
 * Works out how wide the road and its border lanes are at each spline point. Random or authored
 * widths are set at a few control points, interpolated to all points, and then adjusted in place.
 * The adjustments run in a fixed order: corner run-off, narrowing near other parts of the track,
 * smoothing, road-style blend and fold limiting. They share the spline's interpolated width array,
 * which needs one entry per point before the first of them starts. Lanes count outwards: 0 road, 1
 * border, 2 corner run-off, 3 hill border, 4 clearing.
 */
#include "game/trackgen/TrackGenerator.h"

#include "engine/ai/KeAITrackSplineResource.h"
#include "engine/core/KeCoreAllocator.h"
#include "engine/core/KeCoreRandom.h"
#include "engine/core/KeCubicSpline.h"
#include "game/trackgen/terrain/LineSegment2DUtil.h"
#include "game/trackgen/heights/NoiseGenerator.h"
#include "game/trackgen/centreline/RandomRange.h"
#include "game/trackgen/centreline/SplineControlPointGenerator.h"
#include "game/trackgen/centreline/SplineFunctionFactory.h"
#include "game/trackgen/TrackGenTunables.h"
#include "game/trackgen/road/TrackMeshGenerator.h"
#include "game/trackgen/terrain/TrackMeshSupport.h"
#include "game/trackgen/terrain/TrackVertexHelper.h"
#include "game/trackgen/road/TrackMeshUndulator.h"
#include "game/trackgen/road/TrackCollisionMeshBuilder.h"
#include "game/trackgen/terrain/TrackMeshSupportGenerator.h"
#include "game/trackgen/terrain/TrackMeshSupportTriangulator.h"
#include "game/trackgen/terrain/TrackMeshSupportUVGenerator.h"
#include "engine/collision/KeCollisionResourceMesh.h"
#include "engine/core/KeCorePtrArray.h"
#include "game/trackgen/TrackGeneratorMaths.h"

#include <cmath>

using namespace TrackGeneratorMaths;

// Fills the spline's control and interpolated widths and collects the run-off ranges for both
// sides. The result depends on the order of the random draws, so an added, removed or moved draw
// changes every later value from the same generator.
void TrackGenerator::GenerateRandomTrackWidthsFromSpline(const TrackGenParameters& params, TrackSpline& spline,
                                                         const KeCoreArray<float>& roadChangeBlend,
                                                         RunOffBorderData& rightRunOff,
                                                         RunOffBorderData& leftRunOff) const
{
    const KeCoreArray<SplineInterpolatedPoint>& points = spline.GetInterpolatedPoints();
    const unsigned int N = points.GetCount();
    if (N == 0)
        return;
    const TrackGenRoadStyle& style1 = params.m_roadStyle1;
    const TrackGenRoadStyle& style2 = params.m_roadStyle2;

    // Separate generators keep the subjects apart: the number of gaps drawn from P does not shift
    // the widths drawn from W, and fall-off has its own seed.
    KeCoreRandom P, W, F;
    P.init_genrand(params.m_uSeed);
    W.init_genrand(params.m_uSeed);
    F.init_genrand(params.m_uFallOffSeed);

    // 1-2. Width control points.
    KeCoreArray<unsigned int> indices;
    KeCoreArray<float> givenRight;
    KeCoreArray<float> givenLeft;
    const KeCoreArray<TrackGenSplinePoint>& authored = params.m_points;
    if (authored.GetCount() > 0)
    {
        const unsigned int lastAuthored = authored.GetCount() - 1;
        indices.Add(0);
        givenRight.Add(authored[0].m_fWidthRight);
        givenLeft.Add(authored[0].m_fWidthLeft);
        float T = params.m_fCPMinGap + (params.m_fCPMaxGap - params.m_fCPMinGap) * Rand01(P);
        float D = 0.0f;
        unsigned int c = 0;
        float t0 = 0.0f;
        if (N - 1 >= 2)
        {
            // The bound stops the inner control points at N - 3, so none coincides with the
            // closing one at N - 1 and the indices keep rising.
            for (unsigned int i = 0; i + 2 < N - 1; ++i)
            {
                const float t = points[i + 1].m_fSegmentT;
                // A parameter that reaches 1 or drops back means the next authored segment.
                // Resetting t0 to 0 keeps the small values that follow from being counted as
                // another change.
                if (t >= 1.0f || t < t0)
                {
                    ++c;
                    t0 = 0.0f;
                }
                else
                {
                    t0 = t;
                }
                D += (points[i + 1].m_vPosition - points[i].m_vPosition).Length3();
                if (D > T)
                {
                    // The counter follows the authored points through the
                    // spline's segments; it never reads past the last one.
                    const TrackGenSplinePoint& a = authored[c < lastAuthored ? c : lastAuthored];
                    indices.Add(i + 1);
                    givenRight.Add(a.m_fWidthRight - style1.m_fBorderWidth);
                    givenLeft.Add(a.m_fWidthLeft - style1.m_fBorderWidth);
                    // The overshoot carries into the next gap: with T = 20 and D = 23, the next
                    // one starts at 3. Each point takes at most one control point, even if a step
                    // is longer than the gap.
                    D -= T;
                    T = params.m_fCPMinGap + (params.m_fCPMaxGap - params.m_fCPMinGap) * Rand01(P);
                }
            }
        }
        indices.Add(N - 1);
        givenRight.Add(authored[lastAuthored].m_fWidthRight);
        givenLeft.Add(authored[lastAuthored].m_fWidthLeft);
    }
    else
    {
        for (unsigned int i = 0; i < N; ++i)
            if (points[i].m_fSegmentT == 0.0f || points[i].m_fSegmentT == 1.0f)
                indices.Add(i);
        // The spline always starts on a control point, but a width list must
        // never be empty.
        if (indices.GetCount() == 0 || indices[0] != 0)
        {
            KeCoreArray<unsigned int> fixed;
            fixed.Add(0);
            for (unsigned int i = 0; i < indices.GetCount(); ++i)
                fixed.Add(indices[i]);
            indices = fixed;
        }
    }
    const unsigned int K = indices.GetCount();
    // Without authored points both lists are empty while K is at least 1, so this is false and
    // random widths are used.
    const bool given = givenRight.GetCount() == K && givenLeft.GetCount() == K;

    // 3. Fall-off change places.
    const int n = params.m_iFallOffNumChanges;
    // Widening to long long before negating keeps the smallest int from overflowing.
    const unsigned int absN = n < 0 ? unsigned(-(long long)n) : unsigned(n);
    KeCoreArray<unsigned int> places;
    if (n != 0)
    {
        // Places are control point numbers, not distances. With K = 12 and two changes the spacing
        // is 4 and the jitter 1, so the places fall in 3 to 5 and 7 to 9.
        const float spacing = float(K) / float(absN + 1);
        const float jitter = spacing * 0.25f;
        places.GrowTo(absN < 4096 ? absN : 4096u);
        for (unsigned int j = 0; j < absN; ++j)
        {
            const float v = std::floor(spacing * float(j + 1) + jitter * 2.0f * Rand01(F) - jitter);
            places.Add(TruncateToUnsigned(v));
        }
    }
    const float sign = n < 0 ? -1.0f : 1.0f;
    const unsigned int firstSide = F.genrand_u32();
    float side = n == 0 ? 0.0f : sign * ((firstSide & 1u) ? 1.0f : 0.0f);
    unsigned int nextChange = 0;

    // 4. Control widths, first pass.
    KeCoreArray<TrackWidth>& control = spline.GetControlWidths();
    control.RemoveAll();
    control.GrowTo(K);
    for (unsigned int k = 0; k < K; ++k)
    {
        TrackWidth w;
        const unsigned int r = W.genrand_u32();
        if (given)
        {
            w.m_afRight[0] = givenRight[k];
            w.m_afLeft[0] = givenLeft[k];
        }
        else
        {
            const float H = params.m_fTrackWidth * 0.5f;
            const float Rr = params.m_fWidthRandom;
            // An even draw keeps both halves at full width. Otherwise the left side may only lose
            // what the right side left over, so the total loss stays within Rr. For width 12 and
            // Rr = 4, a right loss of 3 gives 3 on the right and at least 5 on the left.
            if ((r & 1u) == 0)
            {
                w.m_afRight[0] = H;
                w.m_afLeft[0] = H;
            }
            else
            {
                const float a = Rr * Rand01(W);
                w.m_afRight[0] = H - a;
                const float b = Rand01(W) * (Rr - a);
                w.m_afLeft[0] = H - b;
            }
        }
        w.m_afRight[1] = w.m_afLeft[1] = style1.m_fBorderWidth;
        w.m_afRight[2] = w.m_afLeft[2] = style1.m_fCornerRunoffWidth;
        w.m_afTerrainHeightDistanceMix[0] = w.m_afTerrainHeightDistanceMix[1] = 1.0f;
        w.m_afTrackHeightDistanceMix[0] = w.m_afTrackHeightDistanceMix[1] = 1.0f;
        w.m_afGullyBlendDistance[0] = w.m_afGullyBlendDistance[1] = params.m_fGullyBlendDistance;
        if (params.m_bNewGeneration)
        {
            w.m_afTerrainHeightDistanceMix[0] = Rand01(W);
            w.m_afTerrainHeightDistanceMix[1] = Rand01(W);
            w.m_afTrackHeightDistanceMix[0] = Rand01(W);
            w.m_afTrackHeightDistanceMix[1] = Rand01(W);
            const float G = params.m_fGullyBlendDistance;
            // The distance lies between a quarter of G, but at least 1, and G itself: G = 8 gives
            // 2 to 8.
            const float low = 0.25f * G > 1.0f ? 0.25f * G : 1.0f;
            w.m_afGullyBlendDistance[0] = low + Rand01(W) * (G - low);
            w.m_afGullyBlendDistance[1] = low + Rand01(W) * (G - low);
        }
        // Stored before the change is tested, so a new side starts at the next control point. The
        // draw may pick the same side again.
        w.m_fFallOffSide = side;
        if (nextChange < absN && k >= places[nextChange])
        {
            const unsigned int rr = F.genrand_u32();
            side = sign * ((rr & 1u) ? 1.0f : 0.0f);
            ++nextChange;
        }
        control.Add(w);
    }

    // 5. Second pass: hill border and clearing.
    const float interpolatedLength = spline.GetInterpolatedLength();
    const float controlLength = spline.GetControlPointLength();
    for (unsigned int k = 0; k < K; ++k)
    {
        TrackWidth& w = control[k];
        if (params.m_bNewGeneration)
        {
            const float r3 = params.m_fHillBorderWidth + params.m_fHillBorderWidthDelta * Rand01(W);
            w.m_afRight[3] = r3 > 0.1f ? r3 : 0.1f;
            const float l3 = params.m_fHillBorderWidth + params.m_fHillBorderWidthDelta * Rand01(W);
            w.m_afLeft[3] = l3 > 0.1f ? l3 : 0.1f;
            // The control point's distance along the track, in the same measure as the clearing
            // ranges.
            const float d = points[indices[k] < N ? indices[k] : N - 1].m_fLengthFraction * interpolatedLength;
            float clearing = params.m_fClearingWidth < 1.0f ? params.m_fClearingWidth : 1.0f;
            for (unsigned int c = 0; c < params.m_clearingRanges.GetCount(); ++c)
            {
                const TrackGenClearingRange& range = params.m_clearingRanges[c];
                // The second test shifts the range by one track length, so a range near the start
                // also reaches back over the end. For a range at 5 with reach 20 on a length of
                // 1000, a point at 990 is 15 away and matches.
                if (std::fabs(d - range.m_fDistance) < range.m_fRange ||
                    std::fabs(d - (range.m_fDistance + controlLength)) < range.m_fRange)
                {
                    clearing = params.m_fClearingWidth;
                    break;
                }
            }
            w.m_afRight[4] = clearing;
            w.m_afLeft[4] = clearing;
        }
        else
        {
            const float H2 = params.m_fHillBorderWidth * 0.5f;
            const float delta = params.m_fHillBorderWidthDelta;
            const unsigned int r = W.genrand_u32();
            if ((r & 1u) == 0)
            {
                w.m_afRight[3] = H2;
                w.m_afLeft[3] = H2;
            }
            else
            {
                // The two sides share delta, so together they widen by no more than delta.
                const float a = delta * Rand01(W);
                w.m_afRight[3] = H2 + a;
                const float b = Rand01(W) * (delta - a);
                w.m_afLeft[3] = H2 + b;
            }
            w.m_afRight[4] = 0.0f;
            w.m_afLeft[4] = 0.0f;
        }
    }

    // 6. A loop joins without a step.
    if (params.m_bLooped && K > 0)
        control[K - 1] = control[0];

    // 7. Interpolated widths.
    KeCoreArray<TrackWidth>& interpolated = spline.GetInterpolatedWidths();
    interpolated.RemoveAll();
    interpolated.GrowTo(N);
    for (unsigned int k = 1; k < K; ++k)
    {
        const TrackWidth& A = control[k - 1];
        const TrackWidth& B = control[k];
        const unsigned int m = indices[k] > indices[k - 1] ? indices[k] - indices[k - 1] : 0u;
        // Each span writes its first point but not its last, which the next span writes; the final
        // control width is added after the loop. Equal indices give m = 0 and write nothing, so
        // there is no division by zero.
        for (unsigned int s = 0; s < m; ++s)
        {
            const float f = float(s) / float(m);
            // Lane widths change linearly, while the mixes, gully distances and fall-off side ease
            // in and out: at f = 0.25 c is about 0.15, and at 0.5 it is 0.5.
            const float c = (std::cos((1.0f - f) * k_pi) + 1.0f) * 0.5f;
            TrackWidth w;
            for (unsigned int l = 0; l < 5; ++l)
            {
                w.m_afRight[l] = A.m_afRight[l] * (1.0f - f) + B.m_afRight[l] * f;
                w.m_afLeft[l] = A.m_afLeft[l] * (1.0f - f) + B.m_afLeft[l] * f;
            }
            for (unsigned int l = 0; l < 2; ++l)
            {
                w.m_afTerrainHeightDistanceMix[l] =
                    A.m_afTerrainHeightDistanceMix[l] * (1.0f - c) + B.m_afTerrainHeightDistanceMix[l] * c;
                w.m_afTrackHeightDistanceMix[l] =
                    A.m_afTrackHeightDistanceMix[l] * (1.0f - c) + B.m_afTrackHeightDistanceMix[l] * c;
                w.m_afGullyBlendDistance[l] = A.m_afGullyBlendDistance[l] * (1.0f - c) + B.m_afGullyBlendDistance[l] * c;
            }
            w.m_fFallOffSide = A.m_fFallOffSide * (1.0f - c) + B.m_fFallOffSide * c;
            interpolated.Add(w);
        }
    }
    if (K > 0)
        interpolated.Add(control[K - 1]);
    // Every point must own a width: pad (or cut) to the point count so no
    // later step reads past the array.
    interpolated.SetCount(N);

    // 8. AI spine and corner run-off.
    KeCoreRefPtr<KeAITrackSplineResource> ai =
        CreateAISplineFromPoints(spline.GetInterpolatedPoints(), &interpolated, 1, 1);
    // Without an AI spline E is 0, which skips run-off, narrowing and smoothing.
    const unsigned int E = ai ? ai->m_uNumEntries : 0u;
    const float maxRunoff = style1.m_fCornerRunoffWidth > style2.m_fCornerRunoffWidth ? style1.m_fCornerRunoffWidth
                                                                                      : style2.m_fCornerRunoffWidth;
    if (E > 0 && params.m_bNewGeneration && maxRunoff > 0.0f && E <= interpolated.GetCount())
    {
        // GenerateRunOffBorder writes widths only into arrays of at least E entries; with shorter
        // ones it would just record the range.
        rightRunOff.m_afWidth.SetCount(E);
        leftRunOff.m_afWidth.SetCount(E);
        for (unsigned int e = 0; e < E; ++e)
        {
            if (!(ai->m_pEntries[e].m_uFlags & KeAITrackSplineResource::k_APEX_FLAG))
                continue;
            // The sign of the corner angle picks the side that is widened.
            if (ai->m_pEntries[e].m_fCornerAngle > 0.0f)
                GenerateRunOffBorder(rightRunOff, params, interpolated, ai, int(e), 1);
            else
                GenerateRunOffBorder(leftRunOff, params, interpolated, ai, int(e), 0);
        }
        for (unsigned int i = 0; i < interpolated.GetCount(); ++i)
        {
            const float r = rightRunOff.m_afWidth[i % E];
            const float l = leftRunOff.m_afWidth[i % E];
            // Run-off replaces a narrower hill lane instead of adding to it.
            interpolated[i].m_afRight[3] = r > interpolated[i].m_afRight[3] ? r : interpolated[i].m_afRight[3];
            interpolated[i].m_afLeft[3] = l > interpolated[i].m_afLeft[3] ? l : interpolated[i].m_afLeft[3];
        }
    }

    // 9-10. Narrowing where the road passes near itself, then smoothing.
    if (E > 0 && E <= interpolated.GetCount() && interpolated.GetCount() >= 1)
    {
        // Narrowing comes first so that the smoothing also softens the steps it leaves.
        GenerateWidthsNarrowing(spline, *ai);
        const unsigned int M = interpolated.GetCount();
        for (unsigned int i = 0; i < M; ++i)
        {
            for (unsigned int sideIndex = 0; sideIndex < 2; ++sideIndex)
            {
                float sum = 0.0f;
                for (int o = -3; o <= 3; ++o)
                {
                    // Adding M after the remainder keeps the index positive: i = 0, o = -3 and M =
                    // 100 give 97. The average is written in place, so later windows include
                    // values already smoothed.
                    const unsigned int j = unsigned((int(i) + o) % int(M) + int(M)) % M;
                    sum += sideIndex == 0 ? interpolated[j].m_afRight[3] : interpolated[j].m_afLeft[3];
                }
                (sideIndex == 0 ? interpolated[i].m_afRight[3] : interpolated[i].m_afLeft[3]) = sum / 7.0f;
            }
        }
    }

    // 11. Road-style blend of the border lanes.
    for (unsigned int i = 0; i < roadChangeBlend.GetCount() && i < interpolated.GetCount(); ++i)
    {
        const float b = roadChangeBlend[i];
        const float border = style2.m_fBorderWidth * b + style1.m_fBorderWidth * (1.0f - b);
        const float runoff = style2.m_fCornerRunoffWidth * b + style1.m_fCornerRunoffWidth * (1.0f - b);
        TrackWidth& w = interpolated[i];
        w.m_afRight[1] = w.m_afLeft[1] = border;
        w.m_afRight[2] = w.m_afLeft[2] = runoff;
        // What the border gains over style 1 is taken from the road lane, so their sum stays the
        // same: borders of 2 and 3 with b = 1 take 1 from the road.
        w.m_afRight[0] -= border - style1.m_fBorderWidth;
        w.m_afLeft[0] -= border - style1.m_fBorderWidth;
    }

    // 12. Fold limiting.
    GenerateWidthsFoldLimit(spline);
}

// Limits the outer lanes where the road's outer edge lies closer to another stretch of the track
// than to its own. It projects the edge from the centre line, asks the AI spline for the closest
// entry, and accepts it only if it is at least 50 away along the track in both directions. The
// entry count must not be zero, because indices are taken modulo E.
void TrackGenerator::GenerateWidthsNarrowing(TrackSpline& spline, const KeAITrackSplineResource& ai) const
{
    KeCoreArray<TrackWidth>& widths = spline.GetInterpolatedWidths();
    const unsigned int E = ai.m_uNumEntries;
    for (unsigned int i = 0; i < widths.GetCount(); ++i)
    {
        const unsigned int e = i % E;
        const KeVector4 C = ai.m_pEntries[e].m_mCentreLine.Pos();
        const KeVector4 X = ai.m_pEntries[e].m_mCentreLine.XAxis();
        for (unsigned int pass = 0; pass < 2; ++pass)
        {
            const unsigned int side = pass == 0 ? 1u : 0u;
            TrackWidth& w = widths[i];
            const KeVector4 P = side ? C - X * w.GetFullRight() : C + X * w.GetFullLeft();
            const unsigned int c = ai.GetClosestEntry(P);
            if (c == e || c == (e + 1) % E)
                continue;
            float sum = 0.0f;
            unsigned int j = (e + 1) % E;
            // Sums entry lengths forwards until c or 50 is reached, and the loop below does the
            // same backwards. If c comes first in either direction, it is just the same bend and
            // not another stretch. Starting at e + 1 is possible because c was already checked
            // against it.
            for (;;)
            {
                sum += ai.m_pEntries[j].m_fLength;
                j = (j + 1) % E;
                if (j == c || sum >= 50.0f)
                    break;
            }
            if (sum < 50.0f)
                continue;
            sum = 0.0f;
            j = e;
            for (;;)
            {
                sum += ai.m_pEntries[j].m_fLength;
                j = j == 0 ? E - 1 : j - 1;
                if (j == c || sum >= 50.0f)
                    break;
            }
            if (sum < 50.0f)
                continue;
            const float* lanes = Lanes(w, side);
            float limit = 0.4f * (C - ai.m_pEntries[c].m_mCentreLine.Pos()).Length3() - (lanes[3] + lanes[4]);
            limit = limit > 0.1f ? limit : 0.1f;
            w.SetMaxWidth(side, limit, 3, 5, 0.01f);
        }
    }
}

// Narrows the outer lanes on the inside of bends, where the cross lines of neighbouring points
// would cross and the mesh would fold. Each side is walked once from start to end. L carries the
// current limit, with -1 for none, and the limit is eased in over the 60 units before a crossing
// and out over the 60 after it.
void TrackGenerator::GenerateWidthsFoldLimit(TrackSpline& spline) const
{
    const KeCoreArray<SplineInterpolatedPoint>& points = spline.GetInterpolatedPoints();
    KeCoreArray<TrackWidth>& widths = spline.GetInterpolatedWidths();
    const unsigned int N = points.GetCount() < widths.GetCount() ? points.GetCount() : widths.GetCount();
    const bool closed = spline.IsSplineClosed() != 0;
    for (unsigned int pass = 0; pass < 2; ++pass)
    {
        const unsigned int side = pass == 0 ? 1u : 0u;
        float L = -1.0f;
        int lastHit = -1;
        float sinceHit = 0.0f;
        bool runActive = false;
        LineSegment2D previousSegment;
        for (unsigned int i = 0; i < N; ++i)
        {
            const KeVector4& pi = points[i].m_vPosition;
            const KeVector4& prev = points[i == 0 ? 0 : i - 1].m_vPosition;
            // An open spline has no neighbour past its end, so the last point stands in for it.
            const KeVector4& next = points[i + 1 < N ? i + 1 : (closed ? 0 : N - 1)].m_vPosition;
            KeVector4 S;
            LineSegment2DUtil::FindNormal(prev, next, S);
            const float Wd = side ? widths[i].GetFullRight() : -widths[i].GetFullLeft();
            // The cross line is half as long again as the full width, so near misses count as
            // crossings too. Left widths are negated to point the other way along the same normal.
            const LineSegment2D segment{pi, pi + S * (1.5f * Wd)};
            LineSegmentIntersection result;
            if (i > 0)
                LineSegment2DUtil::LineSegmentsIntersect(segment, previousSegment, result, 0.001f);
            if (i > 0 && result.m_eType == LineSegmentIntersection::Intersecting)
            {
                const float h = (result.m_vPoint - pi).Length3();
                const float w = (S * Wd).Length3();
                const float* lanes = Lanes(widths[i], side);
                float shortfall = h - w;
                shortfall = shortfall < 0.0f ? shortfall : 0.0f;
                // h - w is how far the edge overshoots the crossing, and a quarter of the outer
                // lanes is added back. With h = 25, w = 26 and outer lanes of 16, m is -1 + 4 = 3.
                float m = shortfall + 0.25f * (lanes[3] + lanes[4]);
                m = m > 1.0f ? m : 1.0f;
                // Within a run the limit can only fall, so the tightest crossing sets the width
                // for the rest.
                const float newLimit = L == -1.0f ? m : (L < m ? L : m);
                widths[i].SetMaxWidth(side, newLimit, 3, 5, 0.01f);
                // If the limit is unchanged and the previous point was also a crossing, the points
                // behind have been eased already.
                if (!(newLimit == L && runActive))
                {
                    float budget = 60.0f;
                    unsigned int j = i;
                    while (j > 0)
                    {
                        budget -= (points[j].m_vPosition - points[j - 1].m_vPosition).Length3();
                        // The limit holds fully for the first 12 units back and fades over the
                        // next 48. At 36 back the budget is 24 and t is 0.5, halfway to the
                        // point's own width.
                        const float t = budget > 48.0f ? 1.0f : (budget > 0.0f ? budget / 48.0f : 0.0f);
                        const float* lj = Lanes(widths[j], side);
                        widths[j].SetMaxWidth(side, newLimit * t + (1.0f - t) * (lj[3] + lj[4]), 3, 5, 0.01f);
                        if (!(budget > 0.0f) || j - 1 == 0)
                            break;
                        --j;
                    }
                }
                L = newLimit;
                lastHit = int(i);
                sinceHit = 0.0f;
                runActive = true;
            }
            else if (lastHit >= 0)
            {
                sinceHit += (pi - prev).Length3();
                // The same ramp forwards: the limit holds for 12 units and then fades, with t =
                // 0.5 at 36. Past 60 it is dropped, and the next crossing starts afresh.
                const float t = sinceHit <= 12.0f ? 0.0f : (sinceHit - 12.0f) / 48.0f;
                if (sinceHit > 60.0f || (sinceHit > 12.0f && t >= 1.0f))
                {
                    L = -1.0f;
                    lastHit = -1;
                    runActive = false;
                }
                else
                {
                    const float* lanes = Lanes(widths[i], side);
                    widths[i].SetMaxWidth(side, L * (1.0f - t) + t * (lanes[3] + lanes[4]), 3, 5, 0.01f);
                    // Ends the run but keeps L, so a new crossing with the same limit still eases
                    // the points behind it.
                    runActive = false;
                }
            }
            // This segment was built before the point's width was limited, so the next crossing
            // test uses the wider line.
            previousSegment = segment;
        }
    }
}
