/*
 * Widens the road's outer border around sharp corners and later marks the mesh rows concerned.
 * GenerateRunOffBorder picks a stretch around one apex, records it as a range and raises the
 * per-entry widths in RunOffBorderData. ApplyCornerRunoff reads the same ranges once the mesh
 * exists and writes section numbers into its vertices, so the ranges must be complete by then.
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

void TrackGenerator::GenerateRunOffBorder(RunOffBorderData& data, const TrackGenParameters& params,
                                          const KeCoreArray<TrackWidth>& widths,
                                          KeCoreRefPtr<KeAITrackSplineResource> spline, int apex,
                                          unsigned int side) const
{
    if (!spline || spline->m_uNumEntries == 0 || apex < 0 || unsigned(apex) >= spline->m_uNumEntries)
        return;
    const KeAITrackSplineResource& ai = *spline;
    const unsigned int E = ai.m_uNumEntries;
    const unsigned int e = unsigned(apex);
    const bool closed = ai.m_bClosed != 0;
    const float a = std::fabs(ai.m_pEntries[e].m_fCornerAngle);
    // Corners under 0.349 radians (20 degrees) get no run-off, and from 60 degrees on f stays at
    // 1. A 40 degree corner gives f = 0.5 and L = 110, of which 66 lie ahead of the apex and 44
    // behind it.
    if (a < 0.34906584f)
        return;
    const float f = a > 1.0471976f ? 1.0f : (a - 0.34906584f) / 0.6981317f;
    const float L = 200.0f * f + 20.0f * (1.0f - f);
    const float ahead = 0.6f * L;
    const float behind = L - ahead;

    unsigned int fwd = 0;
    float sum = 0.0f;
    for (unsigned int k = 1; k <= E; ++k)
    {
        unsigned int j = e + k;
        // On an open spline the walk stops one past the last entry. The end then wraps to 0, which
        // ApplyCornerRunoff reads as "up to the last row".
        if (!closed && j >= E)
        {
            fwd = k;
            break;
        }
        j %= E;
        sum += (ai.m_pEntries[j].m_mCentreLine.Pos() - ai.m_pEntries[(j + E - 1) % E].m_mCentreLine.Pos()).Length3();
        fwd = k;
        if (sum >= ahead)
            break;
    }
    unsigned int back = 0;
    sum = 0.0f;
    for (unsigned int k = 1; k <= E; ++k)
    {
        // An open spline has nothing before entry 0, so the stretch starts there.
        if (!closed && k > e)
        {
            back = e;
            break;
        }
        const unsigned int j = (e + E - (k % E)) % E;
        sum += (ai.m_pEntries[j].m_mRacingLine.Pos() - ai.m_pEntries[(j + 1) % E].m_mRacingLine.Pos()).Length3();
        back = k;
        if (sum >= behind)
            break;
    }
    const unsigned int first = (e + E - (back % E)) % E;
    const unsigned int end = (e + fwd) % E;
    RunOffRange range;
    range.m_uFirst = first;
    range.m_uEnd = end;
    // The range is recorded even when it is empty or no widths can be written, so it still uses up
    // a section number in ApplyCornerRunoff.
    data.m_aRanges.Add(range);
    if (first == end || data.m_afWidth.GetCount() < E)
        return;

    float total = 0.0f;
    float before = 0.0f;
    bool passedApex = false;
    // The apex entry's own length counts towards the approach, because the flag is set after the
    // sum.
    for (unsigned int i = first; i != end; i = (i + 1) % E)
    {
        total += ai.m_pEntries[i].m_fLength;
        if (!passedApex)
            before += ai.m_pEntries[i].m_fLength;
        if (i == e)
            passedApex = true;
    }
    auto sideSum = [&](unsigned int i) {
        if (i >= widths.GetCount())
            return 0.0f;
        return LaneSum(side ? widths[i].m_afRight : widths[i].m_afLeft, 4);
    };
    const KeVector4 X0 = ai.m_pEntries[first].m_mCentreLine.XAxis();
    const KeVector4 C0 = ai.m_pEntries[first].m_mCentreLine.Pos();
    const KeVector4 E0 = C0 + X0 * sideSum(first);
    // The width rises over the first 60% of the approach and falls over the last 60% of the exit.
    // With 50 before the apex it is full after 30.
    const float up = 0.6f * before;
    const float down = 0.6f * (total - before);
    // The gentlest corner that qualifies gets 35% of the run-off distance, and f = 0.5 gets 67.5%.
    const float peak = params.m_fCornerRunoffDist * (f + 0.35f * (1.0f - f));
    float d = 0.0f;
    passedApex = false;
    for (unsigned int i = first; i != end; i = (i + 1) % E)
    {
        float ramp;
        if (!passedApex)
            ramp = d > up ? 1.0f : ((d > 0.0f && up > 0.0f) ? d / up : 0.0f);
        else
        {
            const float rest = total - d;
            ramp = rest > down ? 1.0f : ((rest > 0.0f && down > 0.0f) ? rest / down : 0.0f);
        }
        if (i == e)
            passedApex = true;
        float r = peak * ramp;
        const KeVector4 Ci = ai.m_pEntries[i].m_mCentreLine.Pos();
        const KeVector4 Xi = ai.m_pEntries[i].m_mCentreLine.XAxis();
        const KeVector4 P = Ci + Xi * (r + sideSum(i));
        // g tells how far the widened edge sticks out past the edge of the first entry, measured
        // along that entry's X axis.
        const float g = X0.Dot3(P - E0);
        if (g > 0.0f)
        {
            const KeVector4 nrm = (Ci - P).Normalised3();
            const float denom = X0.Dot3(nrm);
            // denom is negative while the two X axes roughly agree, so the sum shrinks r. Three
            // quarters of the cut is applied: r = 10 and g = 4 with equal axes give r2 = 6 and a
            // result of 7.
            float r2 = denom != 0.0f ? r + g / denom : r;
            r2 = r2 < r ? r2 : r;
            r = 0.25f * r + 0.75f * r2;
        }
        // Stretches of neighbouring corners may overlap; the larger width wins.
        data.m_afWidth[i] = data.m_afWidth[i] > r ? data.m_afWidth[i] : r;
        d += ai.m_pEntries[i].m_fLength;
    }
}

void TrackGenerator::ApplyCornerRunoff(const TrackMeshParams& meshParams, Mesh<TrackMeshVertex>& mesh,
                                       const RunOffBorderData& right, const RunOffBorderData& left) const
{
    const unsigned int C = meshParams.GetNumWidthSegments() + 1;
    const unsigned int H = C / 2;
    const unsigned int N = meshParams.m_pTrackSpline->GetInterpolatedPoints().GetCount();
    if (N == 0)
        return;
    // Numbers run on from the right ranges to the left ones: with three right and two left ranges,
    // the left ones are 4 and 5.
    unsigned int id = 1;
    auto tag = [&](const RunOffBorderData& data, unsigned int c0, unsigned int c1) {
        for (unsigned int r = 0; r < data.m_aRanges.GetCount(); ++r, ++id)
        {
            const RunOffRange& range = data.m_aRanges[r];
            if (range.m_uFirst == range.m_uEnd)
                continue;
            const unsigned int lastRow = range.m_uEnd == 0 ? N - 1 : range.m_uEnd - 1;
            unsigned int guard = 0;
            // The guard limits the walk to one lap of the rows.
            for (unsigned int i = range.m_uFirst % N; i != range.m_uEnd % N && guard < N; i = (i + 1) % N, ++guard)
            {
                for (unsigned int c = c0; c < c1; ++c)
                {
                    if (i * C + c >= mesh.m_vertices.GetCount())
                        continue;
                    TrackMeshVertex& v = mesh.m_vertices[i * C + c];
                    // Where ranges on one side overlap, the later number replaces the earlier one,
                    // while an end mark already set stays.
                    v.m_uRunOffSection = id;
                    if (i == range.m_uFirst || i == lastRow)
                        v.m_uRunOffSectionEnd = 1;
                }
            }
        }
    };
    tag(right, 0, H);
    tag(left, H, C);
}
