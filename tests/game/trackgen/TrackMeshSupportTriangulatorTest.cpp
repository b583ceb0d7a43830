/*
 * Checks how support cells are turned into triangle strips, first on small hand-made cells and
 * edge lists, then on the leaves of a whole generated stage. Cells go through TriangulateSupport,
 * which fills a mesh with vertices and strip indices and records the centre vertex on the cell.
 * The static helpers that pick boundary vertices and judge size are called directly with plain
 * arrays. 0xFFFFFFFF means no index, both as a helper's answer and on a cell that got no centre
 * vertex.
 */
#include "game/trackgen/TrackMeshSupportTriangulator.h"

#include "engine/core/KeCoreAllocator.h"
#include "game/trackgen/TrackGenTunables.h"
#include "game/trackgen/TrackGenerator.h"
#include "game/trackgen/TrackMeshSupportGenerator.h"
#include "tests/game/trackgen/TrackGenTestStages.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// Starts with no vertices and no indices, so the counts read after a call belong to that call
// alone.
struct CellMesh
{
    CellMesh() : mesh(KeCoreAllocator::New<Mesh<TrackMeshVertex>>(0, 0))
    {
    }
    KeCoreRefPtr<Mesh<TrackMeshVertex>> mesh;
};

// Slides a window of three over the strip and counts it only when all three indices differ, since
// a repeated index makes a triangle without area. In {0, 1, 4, 2, 3, 3, 4, 0} the windows 2 3 3
// and 3 3 4 drop out and four triangles remain. Testing i + 2 against the count, rather than i
// against the count less 2, keeps strips shorter than three from wrapping the unsigned arithmetic.
unsigned int RealTriangles(const KeCoreArray<unsigned int>& strip)
{
    unsigned int count = 0;
    for (unsigned int i = 0; i + 2 < strip.GetCount(); ++i)
        count += (strip[i] != strip[i + 1] && strip[i + 1] != strip[i + 2] && strip[i] != strip[i + 2]) ? 1u : 0u;
    return count;
}
} // namespace

TEST(TrackMeshSupportTriangulatorTest, EmptyCellBecomesAFanAroundItsCentre)
{
    const TrackGenTunables tunables;
    TrackMeshSupportTriangulator triangulator(tunables);
    TrackMeshSupport cell;
    cell.m_bounds = TrackGenAABB(KeVector4(0, 0, 0, 0), KeVector4(4, 0, 4, 0));
    CellMesh out;
    TrackMeshSupportMeshVertexMappings mappings;
    triangulator.TriangulateSupport(cell, *out.mesh, mappings);
    ASSERT_EQ(out.mesh->m_vertices.GetCount(), 5u);
    // Each real triangle holds vertex 4, the centre: 0 1 4, 1 4 2, 4 2 3 and 3 4 0. The doubled 3
    // only turns the strip round.
    EXPECT_EQ(std::vector<unsigned int>(out.mesh->m_indices.begin(), out.mesh->m_indices.end()),
              (std::vector<unsigned int>{0, 1, 4, 2, 3, 3, 4, 0}));
    // The centre comes after the four corners, hence index 4, and lies midway between the bounds,
    // at 2 in x and z.
    EXPECT_EQ(cell.m_uCentreVertexIndex, 4u);
    EXPECT_EQ(out.mesh->m_vertices[4].m_vPosition, KeVector4(2, 0, 2, 0));
    EXPECT_EQ(out.mesh->m_vertices[1].m_fTerrainBlend, 1.0f);

    // One extra position on a side: one more vertex, one more triangle.
    TrackMeshSupport extra;
    extra.m_bounds = cell.m_bounds;
    // Lies on the min-x side between the corners at z = 0 and z = 4, with a key equal to its z. It
    // splits that side in two, so the fan gains a fifth triangle.
    extra.m_sideVertices[TrackMeshSupport::CARDINAL_MIN_X].Insert(2.0f, KeVector4(0, 0, 2, 0));
    CellMesh five;
    triangulator.TriangulateSupport(extra, *five.mesh, mappings);
    EXPECT_EQ(five.mesh->m_vertices.GetCount(), 6u);
    EXPECT_EQ(RealTriangles(five.mesh->m_indices), 5u);
}

// A cell crossed by two edge lists is left alone: no vertices, no indices, and the centre index
// keeps its "none" value. Both lists start on the cell's z = 0 side and share one lookup.
TEST(TrackMeshSupportTriangulatorTest, CellWithTwoEdgeListsStaysEmpty)
{
    const TrackGenTunables tunables;
    TrackMeshSupportTriangulator triangulator(tunables);
    TrackMeshSupport cell;
    cell.m_bounds = TrackGenAABB(KeVector4(0, 0, 0, 0), KeVector4(4, 0, 4, 0));
    EdgeListLookup lookup;
    cell.StartTrackEdgeList(KeVector4(1, 0, 0, 0), lookup);
    cell.StartTrackEdgeList(KeVector4(3, 0, 0, 0), lookup);
    CellMesh out;
    TrackMeshSupportMeshVertexMappings mappings;
    triangulator.TriangulateSupport(cell, *out.mesh, mappings);
    EXPECT_EQ(out.mesh->m_vertices.GetCount(), 0u);
    EXPECT_EQ(out.mesh->m_indices.GetCount(), 0u);
    EXPECT_EQ(cell.m_uCentreVertexIndex, 0xFFFFFFFFu);
}

TEST(TrackMeshSupportTriangulatorTest, WalkHelpersPickNeighboursAndLevelPositions)
{
    KeCoreArray<KeVector4> bounds;
    for (unsigned int i = 0; i < 6; ++i)
        bounds.Add(KeVector4(float(i), 0, 0, 0));
    KeCoreArray<unsigned int> all, used;
    for (unsigned int i = 0; i < 6; ++i)
        all.Add(i);
    // The six positions form a ring. From 0 the next one up, 1, is preferred; once that is used
    // the walk falls back to the one below, which wraps round to 5.
    EXPECT_EQ(TrackMeshSupportTriangulator::GetNextPossibleVertexBoundIndexForTriangulation(0, bounds, all, used), 1u);
    used.Add(1);
    EXPECT_EQ(TrackMeshSupportTriangulator::GetNextPossibleVertexBoundIndexForTriangulation(0, bounds, all, used), 5u);
    used.Add(4);
    EXPECT_EQ(TrackMeshSupportTriangulator::GetNextPossibleVertexBoundIndexForTriangulation(5, bounds, all, used), 0u);
    used.Add(0);
    // Both neighbours of 5, that is 4 and 0, are now used. The walk gives up although 2 and 3 are
    // still free, because it looks only one step either way.
    EXPECT_EQ(TrackMeshSupportTriangulator::GetNextPossibleVertexBoundIndexForTriangulation(5, bounds, all, used),
              0xFFFFFFFFu);

    // Level on one axis beats nearer on both.
    TrackEdgeList list;
    list.AddPosition(KeVector4(0, 0, 0, 0), 0, 0.0f, 0);
    KeCoreArray<KeVector4> two;
    // About 4.2 m from the list's position, but level with it on neither axis; the next one is 10
    // m away with the same z, and wins.
    two.Add(KeVector4(3, 0, 3, 0));
    two.Add(KeVector4(10, 0, 0, 0));
    KeCoreArray<unsigned int> both;
    both.Add(0);
    both.Add(1);
    EXPECT_EQ(TrackMeshSupportTriangulator::GetClosestBoundIndex(two, both, 0, list), 1u);
    EXPECT_EQ(TrackMeshSupportTriangulator::GetClosestBoundIndex(two, KeCoreArray<unsigned int>(), 0, list),
              0xFFFFFFFFu);
}

// The extent must exceed 0.5 in x and in z, strictly: exactly 0.5 on either axis fails however
// long the other is, while 0.51 on both passes. No boundary positions are passed, so the two list
// positions alone set the extent.
TEST(TrackMeshSupportTriangulatorTest, SizeTestNeedsMoreThanHalfAMetreBothWays)
{
    struct Case
    {
        float x, z;
        unsigned int large;
    };
    for (const Case& c : {Case{0.5f, 2.0f, 0}, Case{0.51f, 0.51f, 1}, Case{2.0f, 0.5f, 0}})
    {
        SCOPED_TRACE(c.x);
        TrackEdgeList list;
        list.AddPosition(KeVector4(0, 0, 0, 0), 0, 0.0f, 0);
        list.AddPosition(KeVector4(c.x, 0, c.z, 0), 1, 0.0f, 0);
        EXPECT_EQ(TrackMeshSupportTriangulator::IsLargeEnoughToTriangulateWithCentrePoint(
                      list, KeCoreArray<KeVector4>(), KeCoreArray<unsigned int>()),
                  c.large);
    }
}

TEST(TrackMeshSupportTriangulatorTest, ListWithoutBoundaryCandidatesFansFromItsFirstPosition)
{
    const TrackGenTunables tunables;
    const TrackMeshSupportTriangulator triangulator(tunables);
    TrackEdgeList list;
    // Positions on a parabola, so no three lie in a line. The expected strip holds two real
    // triangles, 1 0 2 and 2 0 3, both using position 0; its repeated indices join them, and the
    // closing 3 0 draws nothing.
    for (unsigned int i = 0; i < 4; ++i)
        list.AddPosition(KeVector4(float(i), 0, float(i * i), 0), i, 0.0f, 0);
    CellMesh out;
    triangulator.TriangulateSupportWithOneEdgeListWithNoBoundsIndices(list, *out.mesh);
    EXPECT_EQ(std::vector<unsigned int>(out.mesh->m_indices.begin(), out.mesh->m_indices.end()),
              (std::vector<unsigned int>{1, 0, 2, 2, 0, 3, 3, 0}));
    TrackEdgeList two;
    two.AddPosition(KeVector4(0, 0, 0, 0), 0, 0.0f, 0);
    two.AddPosition(KeVector4(1, 0, 0, 0), 1, 0.0f, 0);
    CellMesh none;
    triangulator.TriangulateSupportWithOneEdgeListWithNoBoundsIndices(two, *none.mesh);
    EXPECT_EQ(none.mesh->m_indices.GetCount(), 0u);
}

TEST(TrackMeshSupportTriangulatorTest, EveryLeafOfAGeneratedStageGetsAValidStrip)
{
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
    TrackGenAABB world;
    trackGenerator.CreateWorldBounds(output.m_pTrackSpline->GetControlPoints(), world, params);
    TrackMeshSupportGenerator generator(tunables, 70000);
    KeCorePtrArray<TrackMeshSupport> leaves;
    // The supports are built from the stage's own track vertices, taken from the debug output. A
    // row across the track has one vertex more than it has segments, hence the + 1.
    ASSERT_NE(generator.GenerateTrackMeshSupports(
                  debug.m_pTrackMesh->m_vertices, meshParams.GetNumWidthSegments() + 1, world, nullptr, 0.0f, 0.0f,
                  trackGenerator.CreateAISplineFromTrackSpine(output.m_pTrackSpline, 1, 0), leaves,
                  params.m_fGullyBlendDistance, 0),
              nullptr);
    TrackMeshSupportTriangulator triangulator(tunables);
    unsigned int filled = 0, edgeCells = 0, edgeCellsFilled = 0;
    for (unsigned int i = 0; i < leaves.GetCount(); ++i)
    {
        CellMesh out;
        TrackMeshSupportMeshVertexMappings mappings;
        triangulator.TriangulateSupport(*leaves[i], *out.mesh, mappings);
        const KeCoreArray<unsigned int>& strip = out.mesh->m_indices;
        for (unsigned int k = 0; k < strip.GetCount(); ++k)
            ASSERT_LT(strip[k], out.mesh->m_vertices.GetCount());
        for (unsigned int k = 0; k < out.mesh->m_vertices.GetCount(); ++k)
            ASSERT_TRUE(KeIsFinite4(out.mesh->m_vertices[k].m_vPosition));
        filled += RealTriangles(strip) > 0 ? 1u : 0u;
        if (leaves[i]->m_edgeLists.GetCount() == 1)
        {
            ++edgeCells;
            edgeCellsFilled += RealTriangles(strip) > 0 ? 1u : 0u;
        }
    }
    // Some leaves may stay empty, so these are shares and not totals. Both comparisons are strict,
    // so they also fail when there are no leaves, or no cell with exactly one edge list: 0 is not
    // greater than 0.
    EXPECT_GT(filled, leaves.GetCount() * 9 / 10);
    EXPECT_GT(edgeCellsFilled, edgeCells / 2);
}
