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
#include "game/trackgen/centreline/TrackNearestEntryGrid.h"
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
#include "game/trackgen/TrackGenWorkers.h"

#include <cmath>
#include <cstring>

using namespace TrackGeneratorMaths;

namespace
{
// The fall-off pass over four samples of a row at once, lane by lane the
// sums and products of the one-sample way, so the same bits. Holds one
// entry's figures, made again when the row's entry changes.
class FourSamples
{
public:
    typedef float Four __attribute__((vector_size(16)));
    typedef int FourInts __attribute__((vector_size(16)));

    // The entry's side-test parts and fall-off side w as the one-sample way
    // keeps them for its run, and the stage's offsets.
    FourSamples(float axisX, float leftX, float rightX, float leftY, float leftZ, float rightY, float rightZ, float w,
                float fallOffOffset, float leftOffset, float rightOffset)
        : m_axisX(All(axisX)), m_leftX(All(leftX)), m_rightX(All(rightX)), m_leftY(All(leftY)), m_leftZ(All(leftZ)),
          m_rightY(All(rightY)), m_rightZ(All(rightZ)), m_aw(All(std::fabs(w))), m_rest(All(1.0f - std::fabs(w))),
          m_fallOffOffset(All(fallOffOffset)), m_leftOffset(All(leftOffset)), m_rightOffset(All(rightOffset)),
          m_iSide(w < 0.0f ? -1 : (w > 0.0f ? 1 : 0))
    {
    }

    // terrain: the four samples, read and written; track: the track map's
    // four beside them; columnX: their x.
    void Lift(float* terrain, const float* track, const float* columnX) const
    {
        Four wx, h, t;
        std::memcpy(&wx, columnX, sizeof(Four));
        std::memcpy(&h, terrain, sizeof(Four));
        std::memcpy(&t, track, sizeof(Four));
        const Four zero = All(0.0f);
        const FourInts left = (m_axisX * (wx - m_leftX) + m_leftY + m_leftZ >= zero) |
                              (m_axisX * (wx - m_rightX) + m_rightY + m_rightZ > zero);
        // (left && w < 0) || (!left && w > 0), lane by lane.
        if (m_iSide != 0)
        {
            const FourInts blend = m_iSide < 0 ? left : ~left;
            const Four blended = m_aw * (m_fallOffOffset + t + (t - h)) + m_rest * h;
            h = blend ? blended : h;
        }
        h += left ? m_leftOffset : m_rightOffset;
        std::memcpy(terrain, &h, sizeof(Four));
    }

private:
    static Four All(float v) { return Four{v, v, v, v}; }

    Four m_axisX, m_leftX, m_rightX, m_leftY, m_leftZ, m_rightY, m_rightZ;
    // |w| and 1 - |w|.
    Four m_aw, m_rest;
    Four m_fallOffOffset, m_leftOffset, m_rightOffset;
    // The sign of w: which side blends towards the track map (none for 0 or NaN).
    int m_iSide;
};
}

KeCoreRefPtr<TrackSpline> TrackGenerator::CreateTrackSplineWithHeight(const Spline& centreSpline,
                                                                      const TrackGenAABB& bounds,
                                                                      GenericMap<float>& trackHeightMap,
                                                                      const TrackGenParameters& params,
                                                                      float& lowestControlPointHeight) const
{
    lowestControlPointHeight = 0.0f;
    KeCoreRandom G;
    G.init_genrand(params.m_uSeed);

    SplineDescriptionCreationParameters creation;
    creation.m_controlPoints = centreSpline.m_pDescription->m_controlPoints;
    creation.m_fControlPointLength = centreSpline.m_pDescription->m_fControlPointLength;
    creation.m_bClosed = centreSpline.m_pDescription->m_bClosed;
    KeCoreArray<SplineControlPoint>& cp = creation.m_controlPoints;
    const unsigned int n = cp.GetCount();

    const bool setHeights = params.m_points.GetCount() == 0 || params.m_pHeightMap;
    if (setHeights)
    {
        const float gmax = params.m_fGradientMax;
        const float gsteep = gmax * params.m_fGradientMaxScale;
        KeCoreRefPtr<KeAITrackSplineResource> ai;
        if (params.m_bNewGeneration && gsteep != gmax)
        {
            KeCoreArray<KeAITrackSplineResource::CreateEntry> entries;
            entries.GrowTo(n);
            for (unsigned int i = 0; i < n; ++i)
            {
                KeAITrackSplineResource::CreateEntry entry;
                entry.m_vPosition = cp[i].m_vPosition;
                entry.m_fWidthLeft = 1.0f;
                entry.m_fWidthRight = 1.0f;
                entries.Add(entry);
            }
            ai = KeCoreAllocator::New<KeAITrackSplineResource>();
            if (ai)
                ai->CreateFromPoints(entries, 1, 0.1f, 20.0f);
        }

        const float extentX = bounds.m_vMax.x - bounds.m_vMin.x;
        const float extentZ = bounds.m_vMax.z - bounds.m_vMin.z;
        for (unsigned int i = 0; i < n; ++i)
        {
            KeVector4& p = cp[i].m_vPosition;
            const float fx = extentX > 0.0f ? Clamp((p.x - bounds.m_vMin.x) / extentX, 0.0f, 1.0f) : 0.0f;
            const float fz = extentZ > 0.0f ? Clamp((p.z - bounds.m_vMin.z) / extentZ, 0.0f, 1.0f) : 0.0f;
            float y = trackHeightMap.GetValueByFractionInterpolate(fx, fz, 1);
            if (!params.m_pHeightMap)
            {
                if (params.m_fGullyMinOffset > 0.0f || params.m_fGullyMaxOffset > 0.0f)
                {
                    const float lo = params.m_fGullyMinOffset;
                    const float hi = params.m_fGullyMaxOffset;
                    const float g = lo < hi ? lo + (hi - lo) * Rand01(G) : lo;
                    y -= g;
                }
                lowestControlPointHeight = (i == 0 || y < lowestControlPointHeight) ? y : lowestControlPointHeight;
            }
            p.y = y;
        }

        if (gmax > 0.0f && n >= 2 && params.m_bNewGeneration)
        {
            for (unsigned int i = 1; i < n; ++i)
            {
                float L = gmax;
                if (ai && ai->m_uNumEntries > 0)
                {
                    KeVector4 q = cp[i].m_vPosition;
                    q.y = 0.0f;
                    const unsigned int e = ai->GetClosestEntry(q);
                    const float a = std::fabs(ai->m_pEntries[e].m_fCornerAngle) * k_radToDeg;
                    const float f = a <= 30.0f ? 0.0f : (a <= 60.0f ? (a - 30.0f) / 30.0f : 1.0f);
                    L = gsteep * f + gmax * (1.0f - f);
                }
                const KeVector4& a = cp[i - 1].m_vPosition;
                KeVector4& b = cp[i].m_vPosition;
                const float dx = b.x - a.x;
                const float dz = b.z - a.z;
                const float h = std::sqrt(dx * dx + dz * dz);
                const float slope = h > 0.0f ? (b.y - a.y) / h : k_bigFloat;
                if (std::fabs(slope) > L)
                    b.y = a.y + L * h * (slope < 0.0f ? -1.0f : 1.0f);
            }
        }
    }

    KeCoreRefPtr<SplineDescription> description(KeCoreAllocator::New<SplineDescription>(creation));
    KeCoreRefPtr<Spline> spline =
        CreateTrackSpline(description, centreSpline.m_pFunction->GetType(), params.m_fSplineStepsScale,
                          params.m_bNewGeneration);
    if (spline && params.m_pHeightMap)
    {
        // Over an authored height map the road follows a smoothed profile: a
        // cubic through a point every 50 m gives every point its height.
        KeCoreArray<SplineInterpolatedPoint>& pts = spline->m_interpolatedPoints;
        const unsigned int count = pts.GetCount();
        if (count >= 2)
        {
            KeCubicSpline smooth;
            smooth.AddPoint(pts[0].m_vPosition);
            float accumulated = 0.0f;
            for (unsigned int k = 0; k + 2 < count; ++k)
            {
                accumulated += (pts[k + 1].m_vPosition - pts[k].m_vPosition).Length3();
                if (accumulated > 50.0f)
                {
                    smooth.AddPoint(pts[k + 1].m_vPosition);
                    accumulated -= 50.0f;
                }
            }
            smooth.AddPoint(pts[count - 1].m_vPosition);
            smooth.Finalise();
            for (unsigned int k = 0; k < count; ++k)
            {
                KeVector4 position;
                smooth.GetPositionFromRatio(position, pts[k].m_fLengthFraction);
                pts[k].m_vPosition.y = position.y;
            }
        }
    }
    KeCoreRefPtr<TrackSpline> trackSpline(KeCoreAllocator::New<TrackSpline>());
    if (trackSpline)
        trackSpline->SetSpline(spline);
    return trackSpline;
}

void TrackGenerator::AdjustTerrainHeightFromSpline(const TrackGenParameters& params,
                                                   KeCoreRefPtr<KeAITrackSplineResource> aiSpline,
                                                   const TrackSpline& trackSpline,
                                                   const GenericMap<float>& trackHeightMap,
                                                   GenericMap<float>& terrainHeightMap, const TrackGenAABB& bounds,
                                                   float& minHeight, float& maxHeight,
                                                   const TrackNearestEntryGrid* nearest) const
{
    if (params.m_pHeightMap || !aiSpline || aiSpline->m_uNumEntries == 0)
        return;
    const KeAITrackSplineResource& ai = *aiSpline;
    const KeCoreArray<TrackWidth>& widths = trackSpline.GetInterpolatedWidths();
    const unsigned int width = terrainHeightMap.m_uWidth;
    const unsigned int height = terrainHeightMap.m_uHeight;
    const float extentX = bounds.m_vMax.x - bounds.m_vMin.x;
    const float extentZ = bounds.m_vMax.z - bounds.m_vMin.z;
    const float invW = width > 1 ? 1.0f / float(width - 1) : 0.0f;
    const float invH = height > 1 ? 1.0f / float(height - 1) : 0.0f;
    TrackNearestEntryGrid ownGrid;
    if (!nearest)
    {
        ownGrid.Build(ai, bounds);
        nearest = &ownGrid;
    }

    // Every row samples the same x positions.
    KeCoreArray<float> columnX;
    if (!columnX.SetCount(width))
        return;
    for (unsigned int x = 0; x < width; ++x)
        columnX[x] = bounds.m_vMin.x + extentX * float(x) * invW;

    // Each block of 4 x 4 samples takes the entry nearest to its first
    // sample. The grid finds almost every one alone, block rows in any order
    // on any thread; the few it hands to the spline are asked in the map's
    // order afterwards, each from the last answer before it, as one pass
    // over the map asked them.
    const unsigned int blockColumns = (width + 3u) / 4u;
    const unsigned int blockRows = (height + 3u) / 4u;
    KeCoreArray<unsigned int> blockEntries;
    if (!blockEntries.SetCount(blockColumns * blockRows))
        return;
    auto blockZ = [&](unsigned int blockRow) { return bounds.m_vMin.z + extentZ * float(blockRow * 4u) * invH; };
    TrackGenWorkers::Run(blockRows, [&](unsigned int by) {
        const float wz = blockZ(by);
        for (unsigned int bx = 0; bx < blockColumns; ++bx)
        {
            unsigned int e;
            if (!nearest->FindUnique(KeVector4(columnX[bx * 4u], 0.0f, wz, 0.0f), e))
                e = 0xFFFFFFFFu;
            blockEntries[by * blockColumns + bx] = e;
        }
    });
    unsigned int hint = 0;
    bool hasHint = false;
    for (unsigned int by = 0; by < blockRows; ++by)
        for (unsigned int bx = 0; bx < blockColumns; ++bx)
        {
            unsigned int& e = blockEntries[by * blockColumns + bx];
            if (e == 0xFFFFFFFFu)
            {
                const KeVector4 q(columnX[bx * 4u], 0.0f, blockZ(by), 0.0f);
                e = hasHint ? nearest->GetClosestEntryFromHint(q, hint) : nearest->GetClosestEntry(q);
            }
            hint = e;
            hasHint = true;
        }

    // The track map read sample for sample beside the terrain's when both
    // are the same size (as the generator makes them).
    const bool sameSize = trackHeightMap.m_uWidth == width && trackHeightMap.m_uHeight == height &&
                          trackHeightMap.m_values.GetCount() == terrainHeightMap.m_values.GetCount();
    TrackGenWorkers::Run(height, [&](unsigned int y) {
        const float wz = bounds.m_vMin.z + extentZ * float(y) * invH;
        const unsigned int* rowEntries = &blockEntries[(y >> 2) * blockColumns];
        float* const terrainRow = terrainHeightMap.m_values.GetData() + y * width;
        const float* const trackRow = sameSize ? trackHeightMap.m_values.GetData() + y * width : nullptr;
        // Runs of samples share their entry: its side tests keep the parts
        // that do not move along the row (the y and z products of the dot
        // products, summed in the same order as before).
        unsigned int runEntry = 0xFFFFFFFFu;
        float axisX = 0.0f, leftX = 0.0f, rightX = 0.0f, leftY = 0.0f, leftZ = 0.0f, rightY = 0.0f, rightZ = 0.0f;
        float w = 0.0f;
        FourSamples four(0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
        for (unsigned int x = 0; x < width;)
        {
            const float wx = columnX[x];
            const unsigned int e = rowEntries[x >> 2];
            if (e != runEntry)
            {
                const KeAITrackSplineResourceEntry& entry = ai.m_pEntries[e];
                const KeVector4 X = entry.m_mCentreLine.XAxis();
                axisX = X.x;
                leftX = entry.m_vLeftEdge.x;
                rightX = entry.m_vRightEdge.x;
                leftY = X.y * (0.0f - entry.m_vLeftEdge.y);
                leftZ = X.z * (wz - entry.m_vLeftEdge.z);
                rightY = X.y * (0.0f - entry.m_vRightEdge.y);
                rightZ = X.z * (wz - entry.m_vRightEdge.z);
                w = e < widths.GetCount() ? widths[e].m_fFallOffSide : 0.0f;
                runEntry = e;
                four = FourSamples(axisX, leftX, rightX, leftY, leftZ, rightY, rightZ, w, params.m_fFallOffOffset,
                                   params.m_fFallOffLeftOffset, params.m_fFallOffRightOffset);
            }
            if (trackRow && (x & 3u) == 0 && width - x >= 4)
            {
                // A block of four samples shares its entry: each lane makes
                // the sample's own figures with the same operations in the
                // same order as the one-sample way below.
                four.Lift(terrainRow + x, trackRow + x, &columnX[x]);
                x += 4;
                continue;
            }
            const bool left =
                axisX * (wx - leftX) + leftY + leftZ >= 0.0f || axisX * (wx - rightX) + rightY + rightZ > 0.0f;
            float h = terrainHeightMap.m_values[y * width + x];
            if ((left && w < 0.0f) || (!left && w > 0.0f))
            {
                const float t = trackHeightMap.GetValue(int(x), int(y));
                const float aw = std::fabs(w);
                h = aw * (params.m_fFallOffOffset + t + (t - h)) + (1.0f - aw) * h;
            }
            h += left ? params.m_fFallOffLeftOffset : params.m_fFallOffRightOffset;
            terrainHeightMap.m_values[y * width + x] = h;
            ++x;
        }
    });
    // Every sample was written above, in the map's order: the range over the
    // map is the one a running compare in the loop would have kept.
    WidenOver(terrainHeightMap, minHeight, maxHeight);
}
