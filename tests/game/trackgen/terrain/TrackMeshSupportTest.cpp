#include "game/trackgen/terrain/TrackMeshSupport.h"

#include "engine/core/KeCoreAllocator.h"
#include "game/trackgen/terrain/LineSegment2DUtil.h"
#include "game/trackgen/TrackGenTunables.h"
#include "game/trackgen/TrackGenerator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <vector>

namespace
{
// A root cell over (0,0)-(100,100) split into four leaves; one road edge runs
// along z = 50 from x = 0 to x = 100 at heights rising from 10 to 20.
class SupportTree
{
public:
    SupportTree()
    {
        root.m_bounds = TrackGenAABB(KeVector4(0, 0, 0, 0), KeVector4(100, 0, 100, 0));
        const KeVector4 centre = root.m_bounds.GetCenter();
        for (unsigned int c = 0; c < 4; ++c)
        {
            const KeVector4 corner = root.m_bounds.GetCornerPoint(c);
            leaves[c].m_bounds = TrackGenAABB(KeMin4(corner, centre), KeMax4(corner, centre));
            root.m_children.Add(&leaves[c]);
        }
        EdgeListLookup lookup;
        for (unsigned int i = 0; i <= 10; ++i)
        {
            const KeVector4 p(10.0f * float(i), 10.0f + float(i), 50.0f, 0.0f);
            if (i == 0)
            {
                lookup.m_uIndex = 0;
                root.StartTrackEdgeList(p, lookup);
            }
            else
                root.m_edgeLists[0].AddPosition(p, i, 0.0f, 0);
        }
        // Each leaf holds the part of the edge on its side of x = 50.
        for (unsigned int c = 0; c < 4; ++c)
        {
            const bool low = c < 2;
            EdgeListLookup first;
            first.m_uIndex = low ? 0 : 5;
            leaves[c].StartTrackEdgeList(root.m_edgeLists[0].m_positions[first.m_uIndex], first);
            for (unsigned int i = first.m_uIndex + 1; i <= first.m_uIndex + 5; ++i)
            {
                EdgeListLookup l;
                l.m_uIndex = i;
                leaves[c].AddPositionToTrackEdgeListIfNotEqualToLastAdded(0, root.m_edgeLists[0].m_positions[i], l);
            }
        }
    }

    TrackMeshSupport root;
    TrackMeshSupport leaves[4];
};
}

TEST(TrackMeshSupportTest, ClosestEdgePositionKeepsTheEdgeHeights)
{
    SupportTree tree;
    float distanceSq = 0.0f;
    EdgeListLookup lookup;
    KeVector4 position;
    tree.root.FindClosestEdgeListPositionRecursive(KeVector4(25.0f, 999.0f, 40.0f, 0.0f), distanceSq, lookup, position, 1);
    EXPECT_FLOAT_EQ(distanceSq, 100.0f);
    EXPECT_FLOAT_EQ(position.x, 25.0f);
    EXPECT_FLOAT_EQ(position.y, 12.5f);
    EXPECT_EQ(lookup.m_uIndex, 2u);  // t = 0.5 still names the first end of segment 2-3

    // Outside the root: nothing found, outputs untouched.
    lookup.m_uIndex = 77;
    tree.root.FindClosestEdgeListPositionRecursive(KeVector4(-5.0f, 0.0f, 40.0f, 0.0f), distanceSq, lookup, position, 1);
    EXPECT_EQ(distanceSq, 3.4028235e37f);
    EXPECT_EQ(lookup.m_uIndex, 77u);
}

TEST(TrackMeshSupportTest, EdgeListsSkipRepeatsAndCountSegments)
{
    TrackMeshSupport cell;
    EdgeListLookup lookup;
    const unsigned int list = cell.StartTrackEdgeList(KeVector4(1, 2, 3, 0), lookup);
    cell.AddPositionToTrackEdgeListIfNotEqualToLastAdded(list, KeVector4(1, 2, 3.00000005f, 0), lookup);
    EXPECT_EQ(cell.m_edgeLists[list].m_positions.GetCount(), 1u);
    cell.AddPositionToTrackEdgeListIfNotEqualToLastAdded(list, KeVector4(1, 2, 3.5f, 0), lookup);
    cell.AddPositionToTrackEdgeListIfNotEqualToLastAdded(list, KeVector4(1, 2, 4.5f, 0), lookup);
    EXPECT_EQ(cell.GetTrackEdgeListsHighestEdgeCount(), 2u);
    cell.RemoveLastPositionAdded(list);
    EXPECT_EQ(cell.GetTrackEdgeListsHighestEdgeCount(), 1u);
    cell.AddPositionToTrackEdgeListIfNotEqualToLastAdded(7, KeVector4(), lookup);  // no such list: ignored

    TrackEdgeList copy;
    copy.m_uChangeOfDirectionIndex = 5;
    copy = cell.m_edgeLists[list];
    EXPECT_EQ(copy.m_uChangeOfDirectionIndex, 5u);
    EXPECT_EQ(copy.m_positions.GetCount(), 2u);
}

TEST(TrackMeshSupportTest, InfluenceFallsFromTheEdgeToOneRangeAway)
{
    SupportTree tree;
    const TrackGenTunables tunables;
    const TrackGenerator generator(tunables);
    KeCoreArray<KeAITrackSplineResource::CreateEntry> entries;
    for (unsigned int i = 0; i <= 10; ++i)
    {
        KeAITrackSplineResource::CreateEntry e;
        e.m_vPosition = KeVector4(10.0f * float(i), 0.0f, 55.0f, 0.0f);
        e.m_fWidthLeft = e.m_fWidthRight = 5.0f;
        entries.Add(e);
    }
    KeCoreRefPtr<KeAITrackSplineResource> spline(KeCoreAllocator::New<KeAITrackSplineResource>());
    spline->CreateFromPoints(entries, 0, 0.1f, 20.0f);

    struct Case
    {
        KeVector4 point;
        float range;
        float influence, height, distance;
    };
    const Case cases[] = {
        {KeVector4(50, 0, 50, 0), 10.0f, 1.0f, 15.0f, 0.0f},    // on an edge position
        {KeVector4(15, 0, 45, 0), 10.0f, 0.5f, 11.5f, 5.0f},    // halfway between two positions
        {KeVector4(15, 0, 45, 0), 0.0f, 0.0f, 11.5f, 5.0f},     // range 0 reads the curve at the distance
        {KeVector4(50, 0, 355, 0), 100.0f, 0.0f, 0.0f, 300.0f}, // far away: early out
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.point.z);
        float height = -1.0f, distance = -1.0f;
        const float influence =
            generator.GetTrackInfluenceTest(tree.root, spline, c.point, 10.0f, c.range, height, distance);
        EXPECT_NEAR(influence, c.influence, 1e-5f);
        EXPECT_NEAR(height, c.height, 1e-5f);
        EXPECT_NEAR(distance, c.distance, 1e-4f);
    }
}

TEST(TrackMeshSupportTest, BoxSidesAreTheCardinalSides)
{
    const TrackGenAABB box(KeVector4(0, 0, 0, 0), KeVector4(10, 0, 10, 0));
    KeCoreArrayFixedSize<LineSegmentIntersection, 4> results;
    EXPECT_EQ(LineSegment2DUtil::LineSegmentIntersectsAABB(KeVector4(-5, 0, 5, 0), KeVector4(15, 0, 5, 0), box, results),
              2u);
    ASSERT_EQ(results.GetCount(), 4u);
    EXPECT_EQ(results[0].m_eType, LineSegmentIntersection::Intersecting);  // min x side
    EXPECT_EQ(results[2].m_eType, LineSegmentIntersection::Intersecting);  // max x side
    KeCoreArrayFixedSize<LineSegmentIntersection, 4> along;
    LineSegment2DUtil::LineSegmentIntersectsAABB(KeVector4(0, 0, 2, 0), KeVector4(0, 0, 8, 0), box, along);
    EXPECT_EQ(along[0].m_eType, LineSegmentIntersection::Coincident);

    KeCoreArrayFixedSize<KeVector4, 4> corners;
    corners.Add(KeVector4());
    corners.Add(KeVector4());
    box.GetCornerPoints(corners);
    ASSERT_EQ(corners.GetCount(), 4u);
    EXPECT_EQ(corners[2], box.GetCornerPoint(0));
    EXPECT_EQ(corners[3], box.GetCornerPoint(1));
}

namespace
{
struct NearestEdge
{
    float distanceSq = 0.0f;
    EdgeListLookup lookup;
    KeVector4 position;
};

NearestEdge FindNearest(const TrackMeshSupport& root, const KeVector4& point)
{
    NearestEdge found;
    found.lookup.m_uIndex = 12345;
    root.FindClosestEdgeListPositionRecursive(point, found.distanceSq, found.lookup, found.position, 1);
    return found;
}

void ExpectSameBits(const NearestEdge& a, const NearestEdge& b)
{
    EXPECT_EQ(std::memcmp(&a.distanceSq, &b.distanceSq, sizeof(float)), 0) << a.distanceSq << " vs " << b.distanceSq;
    EXPECT_EQ(a.lookup.m_uIndex, b.lookup.m_uIndex);
    EXPECT_EQ(a.lookup.m_uEdgeList, b.lookup.m_uEdgeList);
    EXPECT_EQ(std::memcmp(&a.lookup.m_fFraction, &b.lookup.m_fFraction, sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(&a.position, &b.position, sizeof(KeVector4)), 0);
}
}

// Boxed runs only let the search pass over segments that cannot win, so
// every answer, ties included, is the full scan's: the first segment in list
// order at the smallest distance.
TEST(TrackMeshSupportTest, BoxedRunsGiveTheFullScanAnswerIncludingTies)
{
    // Two parallel edges 10 m apart, 40 one-metre segments each, far from the
    // origin so that rounding matters; the second edge is listed first in
    // the other direction.
    TrackMeshSupport cell;
    cell.m_bounds = TrackGenAABB(KeVector4(3000, 0, 3000, 0), KeVector4(3040, 0, 3010, 0));
    EdgeListLookup lookup;
    for (unsigned int list = 0; list < 2; ++list)
    {
        const float z = list == 0 ? 3010.0f : 3000.0f;
        for (unsigned int i = 0; i <= 40; ++i)
        {
            const float x = list == 0 ? 3040.0f - float(i) : 3000.0f + float(i);
            lookup.m_uIndex = i;
            lookup.m_uEdgeList = list;
            if (i == 0)
                cell.StartTrackEdgeList(KeVector4(x, float(i), z, 0), lookup);
            else
                cell.AddPositionToTrackEdgeListIfNotEqualToLastAdded(list, KeVector4(x, float(i), z, 0), lookup);
        }
    }
    const KeVector4 points[] = {
        {3010.0f, 0, 3005.0f, 0},   // halfway between the edges, on a shared vertex of each
        {3010.5f, 0, 3005.0f, 0},   // halfway, mid-segment
        {3020.0f, 0, 3000.0f, 0},   // on a vertex of the second edge
        {3020.25f, 0, 3009.9f, 0},  // just inside the first edge
        {3100.0f, 0, 3005.0f, 0},   // beyond both ends: the end vertices tie
        {2500.0f, 0, 2000.0f, 0},   // far away
        {3039.999f, 0, 3010.0f, 0}, // near the first edge's start
    };
    std::vector<NearestEdge> boxed;
    for (TrackEdgeList& list : cell.m_edgeLists)
        list.BuildSearchBoxes();
    for (const KeVector4& p : points)
        boxed.push_back(FindNearest(cell, p));
    for (TrackEdgeList& list : cell.m_edgeLists)
    {
        const TrackEdgeList plain(list);
        list = plain;
        ASSERT_FALSE(list.HasSearchBoxes());
    }
    for (unsigned int i = 0; i < std::size(points); ++i)
    {
        SCOPED_TRACE(i);
        ExpectSameBits(boxed[i], FindNearest(cell, points[i]));
    }
    // The tie halfway between the edges goes to the first list, at its
    // shared vertex (segment 29 ends there: t = 1 names its far end).
    EXPECT_EQ(boxed[0].lookup.m_uEdgeList, 0u);
    EXPECT_EQ(boxed[0].lookup.m_uIndex, 30u);
    EXPECT_FLOAT_EQ(boxed[0].distanceSq, 25.0f);
    EXPECT_EQ(boxed[4].lookup.m_uEdgeList, 0u);
    EXPECT_EQ(boxed[4].lookup.m_uIndex, 0u);
}

TEST(TrackMeshSupportTest, ChangingAnEdgeListDropsItsSearchBoxes)
{
    auto make = [](unsigned int count) {
        TrackEdgeList list;
        for (unsigned int i = 0; i < count; ++i)
            list.AddPosition(KeVector4(float(i), 0, float(i % 3), 0), i, 0.0f, 0);
        return list;
    };
    const TrackEdgeList other = make(5);
    struct Change
    {
        const char* name;
        void (*apply)(TrackEdgeList&, const TrackEdgeList&);
    };
    const Change changes[] = {
        {"add", [](TrackEdgeList& l, const TrackEdgeList&) { l.AddPosition(KeVector4(99, 0, 99, 0), 20, 0.0f, 0); }},
        {"add several", [](TrackEdgeList& l, const TrackEdgeList& o) { l.AddPositions(o.m_positions, o.m_lookups, 2); }},
        {"remove", [](TrackEdgeList& l, const TrackEdgeList&) { l.RemovePositionAndEdgeListLookup(3); }},
        {"assign", [](TrackEdgeList& l, const TrackEdgeList& o) { l = o; }},
    };
    for (const Change& change : changes)
    {
        SCOPED_TRACE(change.name);
        TrackEdgeList list = make(17);
        list.BuildSearchBoxes();
        ASSERT_TRUE(list.HasSearchBoxes());
        EXPECT_EQ(list.m_searchBoxes.GetCount(), 2u);  // 16 segments, 8 a box
        change.apply(list, other);
        EXPECT_FALSE(list.HasSearchBoxes());
    }
    // One position has no segment to box; the copy of a boxed list starts plain.
    EXPECT_FALSE(make(1).HasSearchBoxes());
    TrackEdgeList boxed = make(9);
    boxed.BuildSearchBoxes();
    EXPECT_TRUE(boxed.HasSearchBoxes());
    EXPECT_FALSE(TrackEdgeList(boxed).HasSearchBoxes());
}
