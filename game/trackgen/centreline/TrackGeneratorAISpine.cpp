/*
 * Turns centre-line points into an AI spline and measures how strongly the track influences a
 * given point. The influence test first uses the nearest spline entry as a cheap distance check,
 * then searches the road edge lists of the mesh support tree for the closest edge point. The two
 * edge segments meeting there give a distance and a height, and a tunable curve turns the distance
 * into the returned influence. Results pass through reference parameters, so their values on the
 * early returns matter to callers too.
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

#include <cmath>

using namespace TrackGeneratorMaths;

KeCoreRefPtr<KeAITrackSplineResource> TrackGenerator::CreateAISplineFromTrackSpine(KeCoreRefPtr<TrackSpline> spline,
                                                                                   unsigned int flatten,
                                                                                   unsigned int roadOnly) const
{
    // A missing spline yields a new resource that was given no points, not a null pointer, which
    // is why the influence test also checks for zero entries.
    if (!spline || !spline->GetSpline())
        return KeCoreRefPtr<KeAITrackSplineResource>(KeCoreAllocator::New<KeAITrackSplineResource>());
    return CreateAISplineFromPoints(spline->GetInterpolatedPoints(), &spline->GetInterpolatedWidths(), flatten,
                                    roadOnly);
}

KeCoreRefPtr<KeAITrackSplineResource> TrackGenerator::CreateAISplineFromPoints(
    const KeCoreArray<SplineInterpolatedPoint>& points, const KeCoreArray<TrackWidth>* widths, unsigned int flatten,
    unsigned int roadOnly) const
{
    KeCoreRefPtr<KeAITrackSplineResource> ai(KeCoreAllocator::New<KeAITrackSplineResource>());
    if (!ai)
        return ai;
    // Widths are matched to points by index, so an array of another length is ignored as a whole
    // and each side gets 1.0.
    const bool useWidths = widths && widths->GetCount() == points.GetCount();
    // With roadOnly the width of a side is its first lane entry alone; otherwise LaneSum is asked
    // for five.
    const unsigned int lanes = roadOnly ? 1u : 5u;
    KeCoreArray<KeAITrackSplineResource::CreateEntry> entries;
    entries.GrowTo(points.GetCount());
    for (unsigned int i = 0; i < points.GetCount(); ++i)
    {
        KeAITrackSplineResource::CreateEntry entry;
        entry.m_vPosition = points[i].m_vPosition;
        // Dropping the height makes later distance queries against the spline work in plan, as the
        // influence test does with its own query point.
        if (flatten)
            entry.m_vPosition.y = 0.0f;
        entry.m_fWidthRight = useWidths ? LaneSum((*widths)[i].m_afRight, lanes) : 1.0f;
        entry.m_fWidthLeft = useWidths ? LaneSum((*widths)[i].m_afLeft, lanes) : 1.0f;
        entries.Add(entry);
    }
    ai->CreateFromPoints(entries, roadOnly, 0.1f, 20.0f);
    return ai;
}

// For callers that don't need the spline entry index; it searches without a grid, a hint or a
// search record.
float TrackGenerator::GetTrackInfluenceTest(const TrackMeshSupport& root, KeCoreRefPtr<KeAITrackSplineResource> spline,
                                            const KeVector4& point, float width, float range, float& edgeHeight,
                                            float& edgeDistance) const
{
    unsigned int entry = 0;
    return GetTrackInfluenceTestWithEntry(root, spline.Get(), point, width, range, edgeHeight, edgeDistance, entry);
}

float TrackGenerator::GetTrackInfluenceTestWithEntry(const TrackMeshSupport& root, const KeAITrackSplineResource* spline,
                                                     const KeVector4& point, float width, float range,
                                                     float& edgeHeight, float& edgeDistance,
                                                     unsigned int& outEntry, EdgeListSearchRecord* outSearch,
                                                     const TrackNearestEntryGrid* nearest,
                                                     EdgeListSegmentHint* ioHint) const
{
    // The query is flattened to height 0, so D below is a pure x-z distance when the spline
    // entries lie at height 0 too.
    const KeVector4 q(point.x, 0.0f, point.z, 0.0f);
    edgeHeight = 0.0f;
    edgeDistance = 0.0f;
    // This index stays in outEntry when there is no spline or it has no entries, so test for it
    // before using outEntry.
    outEntry = 0xFFFFFFFFu;
    if (!spline || spline->m_uNumEntries == 0)
        return 0.0f;
    // The index from the grid is used on this spline's entries, so the grid must have been built
    // over the same spline.
    const unsigned int e = nearest ? nearest->GetClosestEntry(q) : spline->GetClosestEntry(q);
    outEntry = e;
    const float D = (q - spline->m_pEntries[e].m_mCentreLine.Pos()).Length3();
    edgeDistance = D;
    // Skips the costly edge search for far points. With width 10 and range 20 the limit is 5 + 20
    // + 0.75 = 25.75. On this return edgeDistance holds the distance to the centre line, not to an
    // edge. A range of 0 turns the check off.
    if (range != 0.0f && D > 0.5f * width + range + 0.075f * width)
        return 0.0f;

    float distanceSquared = k_bigFloat;
    EdgeListLookup lookup;
    KeVector4 position;
    root.FindClosestEdgeListPositionRecursive(point, distanceSquared, lookup, position, 1, ioHint);
    // Filled before the result is checked, so a search that found no edge is recorded too. The
    // returns above leave the record untouched, m_bSearched included.
    if (outSearch)
    {
        outSearch->m_fX = point.x;
        outSearch->m_fZ = point.z;
        outSearch->m_fDistanceSquared = distanceSquared;
        outSearch->m_lookup = lookup;
        outSearch->m_bSearched = 1;
    }
    // No road edge found (an empty tree): the point is treated as far away.
    if (!(distanceSquared < k_bigFloat) || lookup.m_uEdgeList >= root.m_edgeLists.GetCount())
        return 0.0f;
    const KeCoreArray<KeVector4>& p = root.m_edgeLists[lookup.m_uEdgeList].m_positions;
    const unsigned int n = p.GetCount();
    if (n == 0 || lookup.m_uIndex >= n)
        return 0.0f;
    const unsigned int k = lookup.m_uIndex;
    // The edge list is treated as a closed ring: with n = 5, index 0 has neighbours 4 and 1. A
    // list of one point is its own neighbour on both sides.
    const KeVector4 previous = p[k == 0 ? n - 1 : k - 1];
    const KeVector4 next = p[(k + 1) % n];
    const KeVector4 here = p[k];
    auto flat = [](const KeVector4& v) { return KeVector4(v.x, 0.0f, v.z, 0.0f); };
    float tA = 0.0f, tB = 0.0f;
    // The closest edge point belongs to two segments, and the query may lie nearer to the inside
    // of either, so both are measured in plan.
    const float dA = LineSegment2DUtil::GetDistanceToLineSegment(LineSegment2D{flat(previous), flat(here)}, q, tA);
    const float dB = LineSegment2DUtil::GetDistanceToLineSegment(LineSegment2D{flat(here), flat(next)}, q, tB);
    // Keeps the interpolated height between the heights of the segment's two ends.
    tA = Clamp(tA, 0.0f, 1.0f);
    tB = Clamp(tB, 0.0f, 1.0f);
    // A tie, as when the shared point itself is nearest, takes the second segment; both segments
    // then give the height of that point.
    if (dA < dB)
    {
        // With heights 2 and 4 and tA = 0.25 the edge height is 2.5.
        edgeHeight = previous.y + (here.y - previous.y) * tA;
        edgeDistance = dA;
    }
    else
    {
        edgeHeight = here.y + (next.y - here.y) * tB;
        edgeDistance = dB;
    }
    // The curve is read by distance as a fraction of range: 5 over a range of 20 reads it at 0.25.
    // Without a positive range it is read by the plain distance.
    const float x = range > 0.0f ? edgeDistance / range : edgeDistance;
    return m_tunables.m_distanceToTrackHeightInfluence.LinearLookup(x);
}
