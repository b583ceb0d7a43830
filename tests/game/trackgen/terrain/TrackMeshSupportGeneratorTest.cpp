/*
 * Exercises the tree of cells built over the world, in which each cell holds the pieces of the
 * road's outline that cross it. The road's vertex rows become closed rings in the root, the rings
 * are clipped to cell bounds, pieces cut apart at a ring's start are joined again, and leaves
 * learn the corners of finer neighbours. The first tests drive one of these steps each on small
 * hand-made shapes. Two others run the whole chain on a generated stage, from mesh to splines,
 * world bounds and finished tree, and check its tiling and its nearest-edge search.
 */
#include "game/trackgen/terrain/TrackMeshSupportGenerator.h"

#include "game/trackgen/TrackGen.h"
#include "game/trackgen/TrackGenTunables.h"
#include "game/trackgen/TrackGenerator.h"
#include "tests/game/trackgen/TrackGenTestStages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
// Road rows of three vertices across a straight road along +x, 4 m wide.
KeCoreArray<TrackMeshVertex> StraightRoad(unsigned int rows)
{
    // Vertex index is 3 * row + column, with z = 2, 0, -2 across the row. In a road of four rows,
    // 10 is thus the middle vertex of the last row and 11 its left corner.
    KeCoreArray<TrackMeshVertex> vertices;
    for (unsigned int r = 0; r < rows; ++r)
        for (int c = 0; c < 3; ++c)
        {
            TrackMeshVertex v;
            v.m_vPosition = KeVector4(10.0f * float(r), 1.0f, 2.0f - 2.0f * float(c), 0.0f);
            vertices.Add(v);
        }
    return vertices;
}
} // namespace

TEST(TrackMeshSupportGeneratorTest, NewLookupsInterpolateAlongTheRing)
{
    const TrackGenTunables tunables;
    const TrackMeshSupportGenerator generator(tunables, 0);
    struct Case
    {
        unsigned int fromIndex;
        float fromFraction;
        unsigned int toIndex;
        float toFraction;
        float t;
        unsigned int index;
        float fraction;
    };
    // Index plus fraction acts as one number along the ring: from 3.5 to 4.0, halfway is 3.75, and
    // from 2 to 5 it is 3.5, which skips whole positions. Going from 9 to 0 means going on to the
    // ring's closing point, so halfway is 9.5 and not 4.5, and t = 1 lands on index 0.
    const Case cases[] = {{3, 0.5f, 4, 0.0f, 0.5f, 3, 0.75f},
                          {9, 0.0f, 0, 0.0f, 0.5f, 9, 0.5f},
                          {9, 0.0f, 0, 0.0f, 1.0f, 0, 0.0f},
                          {2, 0.0f, 5, 0.0f, 0.5f, 3, 0.5f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.fromIndex);
        EdgeListLookup from, to, out;
        from.m_uIndex = c.fromIndex;
        from.m_fFraction = c.fromFraction;
        // Only the first lookup is given an edge list here, and the result must carry that one.
        from.m_uEdgeList = 1;
        to.m_uIndex = c.toIndex;
        to.m_fFraction = c.toFraction;
        generator.GetNewEdgeListLookup(from, to, c.t, out);
        EXPECT_EQ(out.m_uIndex, c.index);
        EXPECT_FLOAT_EQ(out.m_fFraction, c.fraction);
        EXPECT_EQ(out.m_uEdgeList, 1u);
    }
}

TEST(TrackMeshSupportGeneratorTest, RootOutlineIsOneRingOpenAndTwoOnALoop)
{
    const TrackGenTunables tunables;
    const KeCoreArray<TrackMeshVertex> road = StraightRoad(4);
    for (unsigned int loop = 0; loop < 2; ++loop)
    {
        SCOPED_TRACE(loop);
        TrackMeshSupportGenerator generator(tunables, 8);
        TrackMeshSupport* root = generator.GenerateRootTrackMeshSupport(road, 3, loop);
        ASSERT_NE(root, nullptr);
        // An open road gives one ring around everything. A loop has no end rows to cross, so its
        // two edges stay separate rings.
        ASSERT_EQ(root->m_edgeLists.GetCount(), loop ? 2u : 1u);
        const TrackEdgeList& first = root->m_edgeLists[0];
        EXPECT_EQ(first.m_bClosed, 1u);
        // With four rows, the open ring has 4 positions up one side, 1 middle vertex, 4 back down,
        // 1 middle vertex and the repeated first one: 11. On a loop a ring has 4 positions and the
        // repeat: 5.
        EXPECT_EQ(first.m_positions.GetCount(), loop ? 5u : 11u);
        EXPECT_EQ(first.m_positions[0], first.m_positions[first.m_positions.GetCount() - 1]);
        // Lookups number the ring's positions in order, with no return to 0 on the way.
        for (unsigned int i = 0; i < first.m_lookups.GetCount(); ++i)
            EXPECT_EQ(first.m_lookups[i].m_uIndex, i);
        // Up the right edge (z = 2), back down the left one (z = -2); an open
        // road's ring crosses its end rows through their middle vertices.
        EXPECT_EQ(first.m_positions[3].z, 2.0f);
        if (!loop)
        {
            EXPECT_EQ(first.m_positions[4], KeVector4(30.0f, 1.0f, 0.0f, 0.0f));
            EXPECT_EQ(first.m_positions[5], KeVector4(30.0f, 1.0f, -2.0f, 0.0f));
            EXPECT_EQ(first.m_positions[8], KeVector4(0.0f, 1.0f, -2.0f, 0.0f));
            EXPECT_EQ(first.m_positions[9], KeVector4(0.0f, 1.0f, 0.0f, 0.0f));
        }
    }
    // An end row whose middle vertex sits on a corner adds no extra position.
    KeCoreArray<TrackMeshVertex> squeezed = road;
    // The last row's middle vertex now equals its left corner, so the ring would hold the same
    // position twice in a row; one is left out, and 11 becomes 10.
    squeezed[10].m_vPosition = squeezed[11].m_vPosition;
    TrackMeshSupportGenerator squeezedGenerator(tunables, 8);
    TrackMeshSupport* squeezedRoot = squeezedGenerator.GenerateRootTrackMeshSupport(squeezed, 3, 0);
    ASSERT_NE(squeezedRoot, nullptr);
    EXPECT_EQ(squeezedRoot->m_edgeLists[0].m_positions.GetCount(), 10u);
    // The pool has room, so a null result below comes from the input: no vertices per row, or no
    // vertices at all.
    TrackMeshSupportGenerator generator(tunables, 8);
    EXPECT_EQ(generator.GenerateRootTrackMeshSupport(road, 0, 0), nullptr);
    EXPECT_EQ(generator.GenerateRootTrackMeshSupport(KeCoreArray<TrackMeshVertex>(), 3, 0), nullptr);
}

TEST(TrackMeshSupportGeneratorTest, ClippingKeepsCrossingsAndDropsCornerGrazes)
{
    const TrackGenTunables tunables;
    // The cells below belong to the test, so the generator's own pool can be empty.
    const TrackMeshSupportGenerator generator(tunables, 0);
    KeCoreArray<TrackEdgeList> lists;
    TrackEdgeList line;
    line.AddPosition(KeVector4(-10, 0, 5, 0), 0, 0.0f, 0); // through the cell, no position inside
    line.AddPosition(KeVector4(20, 0, 5, 0), 1, 0.0f, 0);
    line.AddPosition(KeVector4(20, 0, 30, 0), 2, 0.0f, 0);
    line.AddPosition(KeVector4(5, 0, 15, 0), 3, 0.0f, 0); // the rest stays outside
    lists.Add(line);
    TrackMeshSupport cell;
    // The first segment runs from x = -10 to x = 20 and meets the cell's sides x = 0 and x = 10.
    // Neither end lies inside, so both positions of the piece have to be made from crossings.
    cell.m_bounds = TrackGenAABB(KeVector4(0, 0, 0, 0), KeVector4(10, 0, 10, 0));
    generator.FindEdgeListsInSupportBounds(lists, cell);
    ASSERT_EQ(cell.m_edgeLists.GetCount(), 1u);
    const TrackEdgeList& piece = cell.m_edgeLists[0];
    ASSERT_EQ(piece.m_positions.GetCount(), 2u);
    EXPECT_FLOAT_EQ(piece.m_positions[0].x, 0.0f);
    EXPECT_FLOAT_EQ(piece.m_positions[1].x, 10.0f);
    // The entry lies 10 m along a 30 m segment, so the new position refers back to the source list
    // as a third of the way along its first segment.
    EXPECT_FLOAT_EQ(piece.m_lookups[0].m_fFraction, 1.0f / 3.0f);

    KeCoreArray<TrackEdgeList> graze;
    TrackEdgeList corner;
    corner.AddPosition(KeVector4(5, 0, 15, 0), 0, 0.0f, 0);
    corner.AddPosition(KeVector4(15, 0, 5, 0), 1, 0.0f, 0); // touches the box at its corner (10, 10) only
    graze.Add(corner);
    TrackMeshSupport other;
    other.m_bounds = cell.m_bounds;
    generator.FindEdgeListsInSupportBounds(graze, other);
    EXPECT_EQ(other.m_edgeLists.GetCount(), 0u);

    // Cutting the corner by two millimetres crosses both sides and leaves a
    // piece of no length, which goes like the touch; twenty centimetres in,
    // the piece stays.
    const struct
    {
        float inside;
        unsigned int pieces;
    } cuts[] = {{0.002f, 0u}, {0.2f, 1u}};
    // On the line x + z = 20 - inside, the two crossings are (10 - inside, 10) and (10, 10 -
    // inside). The piece between them is about 0.0028 m long for the first cut and 0.28 m for the
    // second.
    for (const auto& cut : cuts)
    {
        SCOPED_TRACE(cut.inside);
        KeCoreArray<TrackEdgeList> near;
        TrackEdgeList diagonal;
        diagonal.AddPosition(KeVector4(5, 0, 15 - cut.inside, 0), 0, 0.0f, 0);
        diagonal.AddPosition(KeVector4(15 - cut.inside, 0, 5, 0), 1, 0.0f, 0);
        near.Add(diagonal);
        TrackMeshSupport cutCell;
        cutCell.m_bounds = cell.m_bounds;
        generator.FindEdgeListsInSupportBounds(near, cutCell);
        // Clipping itself keeps both pieces, however short. Length is judged in the separate pass
        // below, which therefore has to run after the clipping.
        ASSERT_EQ(cutCell.m_edgeLists.GetCount(), 1u);
        EXPECT_EQ(cutCell.m_edgeLists[0].m_positions.GetCount(), 2u);
        TrackMeshSupportGenerator::RemoveGrazingEdgeLists(cutCell);
        EXPECT_EQ(cutCell.m_edgeLists.GetCount(), cut.pieces);
    }
}

TEST(TrackMeshSupportGeneratorTest, RingStartingInsideACellIsJoinedIntoOnePiece)
{
    const TrackGenTunables tunables;
    const TrackMeshSupportGenerator generator(tunables, 0);
    KeCoreArray<TrackEdgeList> lists;
    TrackEdgeList ring;
    // The ring starts and ends at (5, 5), inside the cell. Walking it in order leaves the cell at
    // (10, 5) and comes back at (5, 10), so clipping sees two pieces although the outline passes
    // through the cell just once.
    const KeVector4 square[5] = {KeVector4(5, 0, 5, 0), KeVector4(30, 0, 5, 0), KeVector4(30, 0, 30, 0),
                                 KeVector4(5, 0, 30, 0), KeVector4(5, 0, 5, 0)};
    for (unsigned int i = 0; i < 5; ++i)
        ring.AddPosition(square[i], i, 0.0f, 0);
    ring.m_bClosed = 1;
    lists.Add(ring);
    TrackMeshSupport cell;
    cell.m_bounds = TrackGenAABB(KeVector4(0, 0, 0, 0), KeVector4(10, 0, 10, 0));
    generator.FindEdgeListsInSupportBounds(lists, cell);
    ASSERT_EQ(cell.m_edgeLists.GetCount(), 2u);
    // The piece that ends at the ring's start has to go before the one that begins there. Their
    // shared position is kept once, so 2 + 2 positions become 3 and the direction of travel is
    // unchanged.
    TrackMeshSupportGenerator::CheckAndJoinConnectingSupportEdgeLists(cell);
    ASSERT_EQ(cell.m_edgeLists.GetCount(), 1u);
    const TrackEdgeList& joined = cell.m_edgeLists[0];
    ASSERT_EQ(joined.m_positions.GetCount(), 3u);
    EXPECT_EQ(joined.m_positions[0], KeVector4(5, 0, 10, 0));
    EXPECT_EQ(joined.m_positions[1], KeVector4(5, 0, 5, 0));
    EXPECT_EQ(joined.m_positions[2], KeVector4(10, 0, 5, 0));
}

TEST(TrackMeshSupportGeneratorTest, LeavesTileTheWorldAndHoldOnlyTheirOwnEdges)
{
    // The LOD setup is static and shared with the other tests in the process, so a copy is kept
    // here and put back at the end.
    TrackGen::LodSetup saved = TrackGen::ms_lodSetup;
    const TrackGenTunables tunables;
    const TrackGenerator trackGenerator(tunables);
    TrackGenParameters params = TrackGenTestStages::OpenStage(5, 1200.0f);
    params.m_bNewGeneration = 1;
    params.m_fSegmentWidthScale = 0.6f;
    params.m_fBorderSegmentWidthScale = 10.0f;
    TrackGenOutput output;
    TrackGenDebugOutput debug;
    ASSERT_EQ(trackGenerator.GenerateMesh(params, output, &debug), TRACKGEN_OK);
    TrackMeshParams meshParams;
    meshParams.m_pTrackSpline = output.m_pTrackSpline.Get();
    trackGenerator.SetTrackMeshParameters(params, meshParams);
    // A row with n segments across has n + 1 vertices. The generator needs this number to tell
    // where a row ends in the flat vertex array.
    const unsigned int perRow = meshParams.GetNumWidthSegments() + 1;
    KeCoreRefPtr<KeAITrackSplineResource> ai = trackGenerator.CreateAISplineFromTrackSpine(output.m_pTrackSpline, 1, 0);
    TrackGenAABB world;
    trackGenerator.CreateWorldBounds(output.m_pTrackSpline->GetControlPoints(), world, params);

    TrackMeshSupportGenerator generator(tunables, 70000);
    KeCorePtrArray<TrackMeshSupport> leaves;
    TrackMeshSupport* root = generator.GenerateTrackMeshSupports(
        debug.m_pTrackMesh->m_vertices, perRow, world, nullptr, 0.0f, 0.0f, ai, leaves, params.m_fGullyBlendDistance, 0);
    ASSERT_NE(root, nullptr);
    // Makes sure the tree really divided; with a handful of leaves the checks below would prove
    // little.
    ASSERT_GT(leaves.GetCount(), 100u);
    double area = 0.0;
    unsigned int withEdges = 0;
    for (unsigned int i = 0; i < leaves.GetCount(); ++i)
    {
        const TrackMeshSupport& leaf = *leaves[i];
        // A leaf's stored index must equal its place in the output array.
        EXPECT_EQ(leaf.m_uIndex, i);
        // Leaves that tile the world have areas adding up to the world's area; a missing or
        // doubled leaf would shift the sum. Doubles keep the rounding of a long sum well below the
        // 1e-4 allowed.
        area += double(leaf.m_bounds.m_vMax.x - leaf.m_bounds.m_vMin.x) *
                double(leaf.m_bounds.m_vMax.z - leaf.m_bounds.m_vMin.z);
        withEdges += leaf.m_edgeLists.GetCount() > 0 ? 1u : 0u;
        for (unsigned int l = 0; l < leaf.m_edgeLists.GetCount(); ++l)
            for (unsigned int p = 0; p < leaf.m_edgeLists[l].m_positions.GetCount(); ++p)
            {
                // Clipped positions lie on the cell's sides, where rounding can put them slightly
                // outside, hence the centimetre of slack.
                TrackGenAABB grown = leaf.m_bounds;
                grown.Grow(KeVector4(0.01f, 0.0f, 0.01f, 0.0f));
                ASSERT_EQ(grown.Contains(leaf.m_edgeLists[l].m_positions[p]), 1u);
            }
    }
    const double worldArea = double(world.m_vMax.x - world.m_vMin.x) * double(world.m_vMax.z - world.m_vMin.z);
    EXPECT_NEAR(area / worldArea, 1.0, 1e-4);
    EXPECT_GT(withEdges, 10u);

    // A pool too small for the tree is a failure, not an overrun.
    TrackMeshSupportGenerator small(tunables, 50);
    KeCorePtrArray<TrackMeshSupport> none;
    // The same input gave more than 100 leaves above, so 50 supports cannot hold the tree. The
    // call must return null, and the count of supports used must stay within the pool.
    EXPECT_EQ(small.GenerateTrackMeshSupports(debug.m_pTrackMesh->m_vertices, perRow, world, nullptr, 0.0f, 0.0f, ai, none,
                                              params.m_fGullyBlendDistance, 0),
              nullptr);
    EXPECT_LE(small.GetNumSupportsUsed(), 50u);
    TrackGen::ms_lodSetup = saved;
}

TEST(TrackMeshSupportGeneratorTest, CoarseLeafLearnsTheCornersOfItsFinerNeighbour)
{
    const TrackGenTunables tunables;
    TrackMeshSupportGenerator generator(tunables, 64);
    TrackMeshSupport* root = generator.GetTrackMeshSupportFromPool();
    root->m_bounds = TrackGenAABB(KeVector4(0, 0, 0, 0), KeVector4(8, 0, 8, 0));
    KeCoreArrayFixedSize<TrackGenAABB, 4> quarters;
    TrackMeshSupportGenerator::SplitBoundsIntoQuarters(root->m_bounds, quarters);
    for (unsigned int k = 0; k < 4; ++k)
    {
        TrackMeshSupport* child = generator.GetTrackMeshSupportFromPool();
        child->m_bounds = quarters[k];
        root->m_children.Add(child);
        // Each child is added before its links are set. By k = 3 all four are in the root, so
        // child 0 and child 3 can be linked in both directions.
        TrackMeshSupportGenerator::SetCardinalNeighbourLinks(k, *root);
    }
    // Child 0 (min x, min z) and child 3 (max x, min z) are linked across x = 4.
    TrackMeshSupport* left = root->m_children[0];
    TrackMeshSupport* right = root->m_children[3];
    ASSERT_EQ(left->m_neighbours[TrackMeshSupport::CARDINAL_MAX_X], right);
    ASSERT_EQ(right->m_neighbours[TrackMeshSupport::CARDINAL_MIN_X], left);
    // Divide the right cell once, and its child 0 (touching the left cell) again.
    KeCoreArrayFixedSize<TrackGenAABB, 4> small;
    TrackMeshSupportGenerator::SplitBoundsIntoQuarters(right->m_bounds, small);
    for (unsigned int k = 0; k < 4; ++k)
    {
        TrackMeshSupport* c = generator.GetTrackMeshSupportFromPool();
        c->m_bounds = small[k];
        // These finer cells get no neighbour links of their own: the left leaf is linked to their
        // parent, and its side vertices have to be found by going down from there.
        right->m_children.Add(c);
    }
    KeCoreArrayFixedSize<TrackGenAABB, 4> tiny;
    TrackMeshSupportGenerator::SplitBoundsIntoQuarters(right->m_children[0]->m_bounds, tiny);
    for (unsigned int k = 0; k < 4; ++k)
    {
        TrackMeshSupport* c = generator.GetTrackMeshSupportFromPool();
        c->m_bounds = tiny[k];
        right->m_children[0]->m_children.Add(c);
    }
    KeCorePtrArray<TrackMeshSupport> leaves;
    leaves.Add(left);
    generator.AddAdditionalBoundsVerticesToLeafSupports(leaves);
    const KeCoreMap<float, KeVector4>& side = left->m_sideVertices[TrackMeshSupport::CARDINAL_MAX_X];
    ASSERT_EQ(side.GetCount(), 2u);
    // Keys are -z on this side, so the walk runs from max z down to min z.
    EXPECT_EQ(side[0].m_value, KeVector4(4, 0, 2, 0));
    EXPECT_EQ(side[1].m_value, KeVector4(4, 0, 1, 0));
}

namespace
{
void DropSearchBoxes(TrackMeshSupport& cell)
{
    for (unsigned int l = 0; l < cell.m_edgeLists.GetCount(); ++l)
    {
        // Copying a list leaves its search boxes behind, and assigning to a list drops the ones it
        // had. Going through a plain copy therefore keeps the positions and lookups but forces the
        // full scan.
        const TrackEdgeList plain(cell.m_edgeLists[l]);
        cell.m_edgeLists[l] = plain;
    }
    // The search goes down the tree, so boxes have to go from the lists of every cell below too,
    // not just from the root's.
    for (unsigned int c = 0; c < cell.m_children.GetCount(); ++c)
        if (cell.m_children[c])
            DropSearchBoxes(*cell.m_children[c]);
}
} // namespace

// The finished tree boxes its edge lists for the nearest-edge search; on a
// real stage that search must answer every point exactly as the plain scan
// does: on the road edge's own vertices (ties between neighbouring segments),
// on cell sides and across the whole world; and so must a search started from
// the segment the search before it ended on, whether that one was nearby or
// far away (the points are visited forwards and backwards).
TEST(TrackMeshSupportGeneratorTest, BoxedTreeFindsTheSameNearestEdgeAsThePlainScan)
{
    const TrackGenTunables tunables;
    const TrackGenerator trackGenerator(tunables);
    TrackGenParameters params = TrackGenTestStages::OpenStage(11, 900.0f);
    TrackGenOutput output;
    TrackGenDebugOutput debug;
    ASSERT_EQ(trackGenerator.GenerateMesh(params, output, &debug), TRACKGEN_OK);
    TrackMeshParams meshParams;
    meshParams.m_pTrackSpline = output.m_pTrackSpline.Get();
    trackGenerator.SetTrackMeshParameters(params, meshParams);
    KeCoreRefPtr<KeAITrackSplineResource> ai = trackGenerator.CreateAISplineFromTrackSpine(output.m_pTrackSpline, 1, 0);
    TrackGenAABB world;
    trackGenerator.CreateWorldBounds(output.m_pTrackSpline->GetControlPoints(), world, params);
    TrackMeshSupportGenerator generator(tunables, 70000);
    KeCorePtrArray<TrackMeshSupport> leaves;
    TrackMeshSupport* root = generator.GenerateTrackMeshSupports(
        debug.m_pTrackMesh->m_vertices, meshParams.GetNumWidthSegments() + 1, world, nullptr, 0.0f, 0.0f, ai, leaves,
        params.m_fGullyBlendDistance, 0);
    ASSERT_NE(root, nullptr);
    ASSERT_GT(root->m_edgeLists.GetCount(), 0u);
    EXPECT_TRUE(root->m_edgeLists[0].HasSearchBoxes());

    std::vector<KeVector4> points;
    const unsigned int grid = 48;
    // Both ends are included, giving 49 * 49 = 2401 points, with the outermost on the world's
    // sides. Neighbours in the list are mostly one grid step apart, but each new value of i jumps
    // back across the world, which gives the hinted searches both near and far starts.
    for (unsigned int i = 0; i <= grid; ++i)
        for (unsigned int j = 0; j <= grid; ++j)
            points.push_back(KeVector4(world.m_vMin.x + (world.m_vMax.x - world.m_vMin.x) * float(i) / float(grid), 0.0f,
                                       world.m_vMin.z + (world.m_vMax.z - world.m_vMin.z) * float(j) / float(grid), 0.0f));
    const KeCoreArray<KeVector4>& edge = root->m_edgeLists[0].m_positions;
    // The bound leaves room for edge[i + 1]. Each step adds a vertex, where two segments tie at
    // distance 0, and a midpoint moved slightly off the line.
    for (unsigned int i = 0; i + 1 < edge.GetCount(); i += 3)
    {
        points.push_back(edge[i]);
        points.push_back((edge[i] + edge[i + 1]) * 0.5f + KeVector4(0.3f, 0.0f, -0.2f, 0.0f));
    }
    // Steps of 7 make i & 3 run through 0, 3, 2, 1, so all four corners get their turn.
    for (unsigned int i = 0; i < leaves.GetCount(); i += 7)
        points.push_back(leaves[i]->m_bounds.GetCornerPoint(i & 3u));

    struct Answer
    {
        float distanceSq;
        EdgeListLookup lookup;
        KeVector4 position;
    };
    // One lambda serves all the runs. A null hint means a fresh search, and whether boxes are used
    // depends on the state of the tree at the time of the call.
    auto search = [&](const KeVector4& p, EdgeListSegmentHint* hint) {
        Answer a{};
        root->FindClosestEdgeListPositionRecursive(p, a.distanceSq, a.lookup, a.position, 1, hint);
        return a;
    };
    std::vector<Answer> boxed;
    // All searches with boxes have to be finished before DropSearchBoxes changes the tree; the
    // plain answers are taken after it.
    for (const KeVector4& p : points)
        boxed.push_back(search(p, nullptr));
    std::vector<Answer> forwards(points.size()), backwards(points.size());
    // Each direction keeps its own hint, which is carried from one search to the next and so names
    // the segment found for the point before.
    EdgeListSegmentHint forwardHint, backwardHint;
    for (unsigned int i = 0; i < points.size(); ++i)
        forwards[i] = search(points[i], &forwardHint);
    // The test comes before the decrement, so the body sees size - 1 down to 0 and the unsigned
    // counter does not wrap inside it.
    for (unsigned int i = unsigned(points.size()); i-- > 0;)
        backwards[i] = search(points[i], &backwardHint);
    // A hint that was never filled in would turn the hinted runs into repeats of the plain boxed
    // one, and their agreement would mean nothing.
    EXPECT_NE(forwardHint.m_pList, nullptr);
    EXPECT_NE(backwardHint.m_pList, nullptr);
    DropSearchBoxes(*root);
    ASSERT_FALSE(root->m_edgeLists[0].HasSearchBoxes());
    // Floats are compared by their bits, without tolerance, so even a last-digit difference or a
    // zero of the other sign counts as a mismatch.
    auto same = [](const Answer& a, const Answer& b) {
        return std::memcmp(&a.distanceSq, &b.distanceSq, sizeof(float)) == 0 && a.lookup.m_uIndex == b.lookup.m_uIndex &&
               a.lookup.m_uEdgeList == b.lookup.m_uEdgeList &&
               std::memcmp(&a.lookup.m_fFraction, &b.lookup.m_fFraction, sizeof(float)) == 0 &&
               std::memcmp(&a.position, &b.position, sizeof(KeVector4)) == 0;
    };
    unsigned int mismatches = 0;
    for (unsigned int i = 0; i < points.size(); ++i)
    {
        const Answer plain = search(points[i], nullptr);
        // The counter goes up for each wrong answer, but only the first five are printed. One
        // point can add up to three, one for each way of searching.
        for (const Answer* found : {&boxed[i], &forwards[i], &backwards[i]})
            if (!same(plain, *found) && ++mismatches <= 5)
                ADD_FAILURE() << "point " << points[i].x << ", " << points[i].z << ": " << found->distanceSq << " vs "
                              << plain.distanceSq;
    }
    EXPECT_EQ(mismatches, 0u) << "of " << points.size() << " points";
}
