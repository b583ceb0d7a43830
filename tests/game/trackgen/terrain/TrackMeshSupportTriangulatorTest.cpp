/*
 * Checks how a terrain cell becomes a triangle strip with its own vertices. A cell starts as
 * bounds, optional side vertices and pieces of road edge; TriangulateSupport reads these and fills
 * the mesh. Without an edge list it fans around a centre point, with two lists it leaves the mesh
 * empty, and with one it can fan from the edge piece alone. The static helpers behind such choices
 * are also called directly, and the leaves of a generated stage go through the same call.
 * FillUntriangulatedSupports takes meshes already made and may fill a cell again.
 */
#include "game/trackgen/terrain/TrackMeshSupportTriangulator.h"

#include "engine/core/KeCoreAllocator.h"
#include "game/trackgen/TrackGenTunables.h"
#include "game/trackgen/TrackGenerator.h"
#include "game/trackgen/terrain/TrackMeshSupportGenerator.h"
#include "tests/game/trackgen/TrackGenTestStages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
// Each instance allocates a mesh of its own, so the counts a test reads come from one cell and not
// from an earlier call.
struct CellMesh
{
    CellMesh() : mesh(KeCoreAllocator::New<Mesh<TrackMeshVertex>>(0, 0))
    {
    }
    KeCoreRefPtr<Mesh<TrackMeshVertex>> mesh;
};

// Counts the triangles a strip really draws. Each index after the second forms a triangle with the
// two before it, and one with a repeated index has no area; strips use such repeats to jump to a
// new place. In 0 1 4 2 3 3 4 0 the six windows include two of these, 2 3 3 and 3 3 4, which
// leaves four triangles.
unsigned int RealTriangles(const KeCoreArray<unsigned int>& strip)
{
    unsigned int count = 0;
    // Adding two to i, rather than taking two from the unsigned count, keeps a strip of zero or
    // one index from wrapping to a huge limit.
    for (unsigned int i = 0; i + 2 < strip.GetCount(); ++i)
        count += (strip[i] != strip[i + 1] && strip[i + 1] != strip[i + 2] && strip[i] != strip[i + 2]) ? 1u : 0u;
    return count;
}
} // namespace

// With no side vertices and no edge list the cell has its four corners, 0 to 3 around the rim, and
// the centre as vertex 4. The strip gives the triangles 0 1 4, 1 4 2, 4 2 3 and 3 4 0, one for
// each side.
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
    EXPECT_EQ(std::vector<unsigned int>(out.mesh->m_indices.begin(), out.mesh->m_indices.end()),
              (std::vector<unsigned int>{0, 1, 4, 2, 3, 3, 4, 0}));
    EXPECT_EQ(cell.m_uCentreVertexIndex, 4u);
    EXPECT_EQ(out.mesh->m_vertices[4].m_vPosition, KeVector4(2, 0, 2, 0));
    EXPECT_EQ(out.mesh->m_vertices[1].m_fTerrainBlend, 1.0f);

    // One extra position on a side: one more vertex, one more triangle.
    TrackMeshSupport extra;
    extra.m_bounds = cell.m_bounds;
    // The key passed on the min-x side is z, while the max-x sides further down get -z, so rising
    // keys run round the cell in a single direction. This point lies halfway between the corners
    // at z 0 and z 4.
    extra.m_sideVertices[TrackMeshSupport::CARDINAL_MIN_X].Insert(2.0f, KeVector4(0, 0, 2, 0));
    CellMesh five;
    triangulator.TriangulateSupport(extra, *five.mesh, mappings);
    EXPECT_EQ(five.mesh->m_vertices.GetCount(), 6u);
    // The split side turns four rim edges into five, and each makes one triangle with the centre.
    EXPECT_EQ(RealTriangles(five.mesh->m_indices), 5u);
}

// Two separate pieces of road edge in one cell are not triangulated at all: mesh and centre index
// stay empty, with no partial strip left behind.
TEST(TrackMeshSupportTriangulatorTest, CellWithTwoEdgeListsStaysEmpty)
{
    const TrackGenTunables tunables;
    TrackMeshSupportTriangulator triangulator(tunables);
    TrackMeshSupport cell;
    cell.m_bounds = TrackGenAABB(KeVector4(0, 0, 0, 0), KeVector4(4, 0, 4, 0));
    EdgeListLookup lookup;
    // Each start opens a list of its own, so two points on the same z = 0 side still count as two
    // edges.
    cell.StartTrackEdgeList(KeVector4(1, 0, 0, 0), lookup);
    cell.StartTrackEdgeList(KeVector4(3, 0, 0, 0), lookup);
    CellMesh out;
    TrackMeshSupportMeshVertexMappings mappings;
    triangulator.TriangulateSupport(cell, *out.mesh, mappings);
    EXPECT_EQ(out.mesh->m_vertices.GetCount(), 0u);
    EXPECT_EQ(out.mesh->m_indices.GetCount(), 0u);
    // 0xFFFFFFFF stands for no centre vertex, so the index has to be tested before it is used on
    // the vertices.
    EXPECT_EQ(cell.m_uCentreVertexIndex, 0xFFFFFFFFu);
}

// Covers two choices made along the boundary: which candidate follows the current one, and which
// is closest to an edge position. Both answer 0xFFFFFFFF when there is nothing to pick.
TEST(TrackMeshSupportTriangulatorTest, WalkHelpersPickNeighboursAndLevelPositions)
{
    KeCoreArray<KeVector4> bounds;
    for (unsigned int i = 0; i < 6; ++i)
        bounds.Add(KeVector4(float(i), 0, 0, 0));
    KeCoreArray<unsigned int> all, used;
    for (unsigned int i = 0; i < 6; ++i)
        all.Add(i);
    // The next index is tried first, then the previous one, and both wrap at the ends of the six
    // candidates. From 0 that means 1, and 5 once 1 is used.
    EXPECT_EQ(TrackMeshSupportTriangulator::GetNextPossibleVertexBoundIndexForTriangulation(0, bounds, all, used), 1u);
    used.Add(1);
    EXPECT_EQ(TrackMeshSupportTriangulator::GetNextPossibleVertexBoundIndexForTriangulation(0, bounds, all, used), 5u);
    used.Add(4);
    EXPECT_EQ(TrackMeshSupportTriangulator::GetNextPossibleVertexBoundIndexForTriangulation(5, bounds, all, used), 0u);
    used.Add(0);
    // Candidates 2 and 3 are still free, but neither is next to 5, so the walk ends instead of
    // jumping across the cell.
    EXPECT_EQ(TrackMeshSupportTriangulator::GetNextPossibleVertexBoundIndexForTriangulation(5, bounds, all, used),
              0xFFFFFFFFu);

    // Level on one axis beats nearer on both.
    TrackEdgeList list;
    list.AddPosition(KeVector4(0, 0, 0, 0), 0, 0.0f, 0);
    KeCoreArray<KeVector4> two;
    two.Add(KeVector4(3, 0, 3, 0));
    two.Add(KeVector4(10, 0, 0, 0));
    KeCoreArray<unsigned int> both;
    both.Add(0);
    both.Add(1);
    // Candidate 0 is about 4.2 away and candidate 1 is 10 away, yet 1 wins because its z equals
    // that of the edge position.
    EXPECT_EQ(TrackMeshSupportTriangulator::GetClosestBoundIndex(two, both, 0, list), 1u);
    EXPECT_EQ(TrackMeshSupportTriangulator::GetClosestBoundIndex(two, KeCoreArray<unsigned int>(), 0, list),
              0xFFFFFFFFu);
}

// The x and z extents must both exceed 0.5, and the limit itself does not pass. So 0.5 by 2 is
// refused although it covers more area than the accepted 0.51 by 0.51.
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
        // With the first position at the origin and no boundary candidates, the x and z of the
        // second are the extents being measured.
        list.AddPosition(KeVector4(0, 0, 0, 0), 0, 0.0f, 0);
        list.AddPosition(KeVector4(c.x, 0, c.z, 0), 1, 0.0f, 0);
        EXPECT_EQ(TrackMeshSupportTriangulator::IsLargeEnoughToTriangulateWithCentrePoint(
                      list, KeCoreArray<KeVector4>(), KeCoreArray<unsigned int>()),
                  c.large);
    }
}

// Each triangle joins position 0 to two neighbours in the list. Four positions give 1 0 2 and 2 0
// 3; the strip passes from one to the other through repeated indices, and its last window, 3 3 0,
// has no area.
TEST(TrackMeshSupportTriangulatorTest, ListWithoutBoundaryCandidatesFansFromItsFirstPosition)
{
    const TrackGenTunables tunables;
    const TrackMeshSupportTriangulator triangulator(tunables);
    TrackEdgeList list;
    // The points lie on a parabola, so no three are in line and each fan triangle has area.
    for (unsigned int i = 0; i < 4; ++i)
        list.AddPosition(KeVector4(float(i), 0, float(i * i), 0), i, 0.0f, 0);
    CellMesh out;
    triangulator.TriangulateSupportWithOneEdgeListWithNoBoundsIndices(list, *out.mesh);
    EXPECT_EQ(std::vector<unsigned int>(out.mesh->m_indices.begin(), out.mesh->m_indices.end()),
              (std::vector<unsigned int>{1, 0, 2, 2, 0, 3, 3, 0}));
    // Two positions span no triangle, so the strip stays empty rather than holding a lone edge.
    TrackEdgeList two;
    two.AddPosition(KeVector4(0, 0, 0, 0), 0, 0.0f, 0);
    two.AddPosition(KeVector4(1, 0, 0, 0), 1, 0.0f, 0);
    CellMesh none;
    triangulator.TriangulateSupportWithOneEdgeListWithNoBoundsIndices(two, *none.mesh);
    EXPECT_EQ(none.mesh->m_indices.GetCount(), 0u);
}

// Runs the triangulator over generated leaves for what must hold whatever their shape: indices
// within the vertex array and finite positions. Beyond that it asks for a share of cells with
// triangles, not for a particular layout.
TEST(TrackMeshSupportTriangulatorTest, EveryLeafOfAGeneratedStageGetsAValidStrip)
{
    const TrackGenTunables tunables;
    const TrackGenerator trackGenerator(tunables);
    TrackGenParameters params = TrackGenTestStages::OpenStage(5, 1200.0f);
    // These changes have to come before GenerateMesh, because the same parameters go to
    // SetTrackMeshParameters and CreateWorldBounds later and must describe the mesh that was made.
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
    // The road vertices come from the debug output, which is why GenerateMesh is given one. They
    // are laid out in rows, and a row of n width segments has n + 1 vertices.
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
        // Cells with one edge list are counted apart, since a failure in them could otherwise hide
        // among the other filled leaves.
        if (leaves[i]->m_edgeLists.GetCount() == 1)
        {
            ++edgeCells;
            edgeCellsFilled += RealTriangles(strip) > 0 ? 1u : 0u;
        }
    }
    // Not all leaves can be filled, as cells with two edge lists stay empty. Integer division
    // rounds the limit down: 105 leaves give 94, so 95 must be filled. Both comparisons are
    // strict, so a stage without leaves or without edge cells fails too.
    EXPECT_GT(filled, leaves.GetCount() * 9 / 10);
    EXPECT_GT(edgeCellsFilled, edgeCells / 2);
}

// A piece of road edge that pokes into a cell and back out through the same
// side has no boundary position to zip with and is fanned from itself, while
// a finer neighbour puts a corner on the chord it closes with. The cell is
// filled again with that corner as a vertex, on the side the road leaves free.
TEST(TrackMeshSupportTriangulatorTest, NotchFannedPastANeighbourCornerIsFilledWithThatCorner)
{
    const TrackGenTunables tunables;
    TrackMeshSupportTriangulator triangulator(tunables);
    const TrackGenerator generator(tunables);
    // The road covers x <= 6 of the cell (0,0)-(10,10).
    Mesh<TrackMeshVertex> road(0, 0);
    // In strip order these points make two triangles over x from -5 to 6 and z from -5 to 15. The
    // road overshoots the cell on three sides, so its one border inside the cell is the line x =
    // 6.
    for (const KeVector4& p : {KeVector4(-5, 0, -5, 0), KeVector4(-5, 0, 15, 0), KeVector4(6, 0, -5, 0),
                               KeVector4(6, 0, 15, 0)})
    {
        TrackMeshVertex v;
        v.m_vPosition = p;
        road.m_vertices.Add(v);
        // The index count before the add equals the number of the new vertex, which gives 0, 1, 2,
        // 3.
        road.m_indices.Add(road.m_indices.GetCount());
    }
    TrackMeshSupport cell;
    cell.m_bounds = TrackGenAABB(KeVector4(0, 0, 0, 0), KeVector4(10, 0, 10, 0));
    // Lies between the two ends of the edge piece, z 7 and z 3, so the closing edge of a fan
    // passes through it without having it as a vertex.
    const KeVector4 corner(10, 0, 5, 0);
    cell.m_sideVertices[TrackMeshSupport::CARDINAL_MAX_X].Insert(-corner.z, corner);
    EdgeListLookup lookup;
    lookup.m_uIndex = 0;
    // The direction of the list decides which side is ground. Here it runs from z 7 through x 6 to
    // z 3 and the ground is the notch; the next test runs the same points from z 3 to z 7 and the
    // ground is the rest of the cell.
    const unsigned int list = cell.StartTrackEdgeList(KeVector4(10, 0, 7, 0), lookup);
    cell.m_edgeLists[list].AddPosition(KeVector4(6, 0, 5, 0), 1, 0.0f, 0);
    cell.m_edgeLists[list].AddPosition(KeVector4(10, 0, 3, 0), 2, 0.0f, 0);
    KeCoreArray<KeCoreRefPtr<Mesh<TrackMeshVertex> > > meshes;
    meshes.Add(KeCoreRefPtr<Mesh<TrackMeshVertex> >(KeCoreAllocator::New<Mesh<TrackMeshVertex> >(0, 0)));
    TrackMeshSupportMeshVertexMappings mappings;
    triangulator.TriangulateSupport(cell, *meshes[0], mappings);
    ASSERT_EQ(meshes[0]->m_vertices.GetCount(), 3u);  // fanned from the piece alone
    KeCorePtrArray<TrackMeshSupport> supports;
    supports.Add(&cell);
    generator.FillUntriangulatedSupports(supports, meshes, road);

    const Mesh<TrackMeshVertex>& mesh = *meshes[0];
    ASSERT_EQ(mesh.m_vertices.GetCount(), 4u);
    // The match has to be exact: the neighbour has a vertex at this point, and an offset would
    // open a crack between the two cells.
    bool hasCorner = false;
    for (unsigned int v = 0; v < mesh.m_vertices.GetCount(); ++v)
        hasCorner = hasCorner || mesh.m_vertices[v].m_vPosition == corner;
    EXPECT_TRUE(hasCorner);
    // Exactly the notch (the triangle 4 m deep over 4 m of the side).
    double area = 0.0;
    // Repeated indices add zero, so no window needs skipping, and fabs is needed because the
    // winding alternates along a strip. A hole would bring the sum under 8 and an overlap would
    // push it over.
    for (unsigned int k = 0; k + 2 < mesh.m_indices.GetCount(); ++k)
    {
        const KeVector4& a = mesh.m_vertices[mesh.m_indices[k]].m_vPosition;
        const KeVector4& b = mesh.m_vertices[mesh.m_indices[k + 1]].m_vPosition;
        const KeVector4& d = mesh.m_vertices[mesh.m_indices[k + 2]].m_vPosition;
        area += 0.5 * std::fabs((double(b.x) - a.x) * (double(d.z) - a.z) - (double(b.z) - a.z) * (double(d.x) - a.x));
    }
    EXPECT_NEAR(area, 8.0, 1e-4);

    // Without the neighbour's corner the fan stands.
    TrackMeshSupport plain;
    plain.m_bounds = cell.m_bounds;
    plain.m_edgeLists.Add(cell.m_edgeLists[0]);
    KeCoreArray<KeCoreRefPtr<Mesh<TrackMeshVertex> > > plainMeshes;
    plainMeshes.Add(KeCoreRefPtr<Mesh<TrackMeshVertex> >(KeCoreAllocator::New<Mesh<TrackMeshVertex> >(0, 0)));
    triangulator.TriangulateSupport(plain, *plainMeshes[0], mappings);
    // Copied before the fill, which edits the mesh in place. Comparing whole strips covers the
    // order of the indices as well as their number.
    const std::vector<unsigned int> fan(plainMeshes[0]->m_indices.begin(), plainMeshes[0]->m_indices.end());
    KeCorePtrArray<TrackMeshSupport> plainSupports;
    plainSupports.Add(&plain);
    generator.FillUntriangulatedSupports(plainSupports, plainMeshes, road);
    EXPECT_EQ(std::vector<unsigned int>(plainMeshes[0]->m_indices.begin(), plainMeshes[0]->m_indices.end()), fan);
    EXPECT_EQ(plainMeshes[0]->m_vertices.GetCount(), 3u);
}

// The road's edge dips into the cell (0,0)-(10,10) through its max-x side and
// leaves through it again; the road fills the notch between the edge and the
// side, where a finer neighbour put a corner. That corner is road: the cell's
// ground is everything but the notch.
TEST(TrackMeshSupportTriangulatorTest, RoadNotchThroughOneSideLeavesTheCornerInItOut)
{
    const TrackGenTunables tunables;
    TrackMeshSupportTriangulator triangulator(tunables);
    TrackMeshSupport cell;
    cell.m_bounds = TrackGenAABB(KeVector4(0, 0, 0, 0), KeVector4(10, 0, 10, 0));
    const KeVector4 corner(10, 0, 5, 0);
    cell.m_sideVertices[TrackMeshSupport::CARDINAL_MAX_X].Insert(-corner.z, corner);
    EdgeListLookup lookup;
    lookup.m_uIndex = 0;
    const unsigned int list = cell.StartTrackEdgeList(KeVector4(10, 0, 3, 0), lookup);
    cell.m_edgeLists[list].AddPosition(KeVector4(6, 0, 5, 0), 1, 0.0f, 0);
    cell.m_edgeLists[list].AddPosition(KeVector4(10, 0, 7, 0), 2, 0.0f, 0);
    CellMesh out;
    TrackMeshSupportMeshVertexMappings mappings;
    triangulator.TriangulateSupport(cell, *out.mesh, mappings);

    const Mesh<TrackMeshVertex>& mesh = *out.mesh;
    for (unsigned int v = 0; v < mesh.m_vertices.GetCount(); ++v)
        EXPECT_FALSE(mesh.m_vertices[v].m_vPosition == corner) << "vertex " << v << " stands in the notch";
    double area = 0.0;
    unsigned int overNotch = 0;
    for (unsigned int k = 0; k + 2 < mesh.m_indices.GetCount(); ++k)
    {
        const KeVector4& a = mesh.m_vertices[mesh.m_indices[k]].m_vPosition;
        const KeVector4& b = mesh.m_vertices[mesh.m_indices[k + 1]].m_vPosition;
        const KeVector4& d = mesh.m_vertices[mesh.m_indices[k + 2]].m_vPosition;
        // Twice the signed area: the sign tells the winding, and zero marks a window without area,
        // which cannot contain the point.
        const double twice = (double(b.x) - a.x) * (double(d.z) - a.z) - (double(b.z) - a.z) * (double(d.x) - a.x);
        area += 0.5 * std::fabs(twice);
        // (9, 5) lies in the notch, a metre in from the side.
        const KeVector4 p(9, 0, 5, 0);
        const KeVector4* t[3] = {&a, &b, &d};
        bool inside = twice != 0.0;
        for (unsigned int e = 0; e < 3 && inside; ++e)
        {
            const KeVector4& u = *t[e];
            const KeVector4& w = *t[(e + 1) % 3];
            const double c = (double(w.x) - u.x) * (double(p.z) - u.z) - (double(w.z) - u.z) * (double(p.x) - u.x);
            // The point is inside when it lies on the inner side of all three edges; multiplying
            // by the signed area makes this hold for either winding. For the notch itself, (10,
            // 3), (6, 5), (10, 7), twice is -16 and c is -6, -6 and -4, so the products 96, 96 and
            // 64 report a hit. A point on an edge gives zero and does not count.
            inside = c * twice > 0.0;
        }
        overNotch += inside ? 1u : 0u;
    }
    EXPECT_EQ(overNotch, 0u);
    // The whole cell but the notch (4 m deep over 4 m of the side).
    EXPECT_NEAR(area, 92.0, 1e-3);
}
