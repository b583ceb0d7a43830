#include "game/trackgen/TrackGenerator.h"

#include "engine/core/KeCoreAllocator.h"
#include "game/trackgen/TrackGenTunables.h"
#include "game/trackgen/terrain/TrackMeshSupportUVGenerator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
// A flat grid of cell x cell squares as one strip per row pair, the way the
// terrain arrives: every vertex terrain-textured.
KeCoreRefPtr<Mesh<TrackMeshVertex> > Grid(unsigned int n, float cell)
{
    KeCoreRefPtr<Mesh<TrackMeshVertex> > mesh(KeCoreAllocator::New<Mesh<TrackMeshVertex> >(0, 0));
    for (unsigned int r = 0; r < n; ++r)
        for (unsigned int c = 0; c < n; ++c)
        {
            TrackMeshVertex v;
            v.m_vPosition = KeVector4(cell * float(c), 0.0f, cell * float(r), 0.0f);
            v.m_vNormal = KeVector4(0, 1, 0, 0);
            v.m_fTerrainBlend = 1.0f;
            v.m_fDistanceToTrack = 50.0f;
            mesh->m_vertices.Add(v);
        }
    for (unsigned int r = 0; r + 1 < n; ++r)
    {
        if (r > 0)
        {
            mesh->m_indices.Add(mesh->m_indices[mesh->m_indices.GetCount() - 1]);
            mesh->m_indices.Add(r * n);
        }
        for (unsigned int c = 0; c < n; ++c)
        {
            mesh->m_indices.Add(r * n + c);
            mesh->m_indices.Add((r + 1) * n + c);
        }
    }
    return mesh;
}
}

TEST(TrackGeneratorTest, FacesPointUpAndSkipDegenerateJoins)
{
    const TrackGenTunables tunables;
    const TrackGenerator generator(tunables);
    KeCoreRefPtr<Mesh<TrackMeshVertex> > grid = Grid(3, 1.0f);
    KeCoreArray<TrackGenVertexNormal> normals;
    KeCoreArray<TrackGenFace> faces;
    TrackGenVertexFaces perVertex;
    generator.GenerateFaces(*grid, &normals, faces, perVertex);
    EXPECT_EQ(faces.GetCount(), 8u);  // 2 x 2 squares, 2 triangles each
    for (unsigned int f = 0; f < faces.GetCount(); ++f)
        EXPECT_FLOAT_EQ(faces[f].m_vNormal.y, 1.0f);
    EXPECT_EQ(perVertex.GetCount(4), 6u);  // the centre vertex
    // Every vertex lists exactly the faces that use it, in face order (the
    // order the smoothing and normal sums add them in).
    ASSERT_EQ(perVertex.GetVertexCount(), grid->m_vertices.GetCount());
    for (unsigned int v = 0; v < perVertex.GetVertexCount(); ++v)
    {
        std::vector<unsigned int> expected;
        for (unsigned int f = 0; f < faces.GetCount(); ++f)
            for (unsigned int k : faces[f].m_indices)
                if (k == v)
                    expected.push_back(f);
        EXPECT_EQ(std::vector<unsigned int>(perVertex.Get(v), perVertex.Get(v) + perVertex.GetCount(v)), expected)
            << "vertex " << v;
    }
    EXPECT_FLOAT_EQ(normals[4].m_vNormal.y, 6.0f);
    generator.GenerateNormals(*grid, normals, faces, perVertex);
    EXPECT_FLOAT_EQ(grid->m_vertices[0].m_vNormal.y, 1.0f);
}

TEST(TrackGeneratorTest, SmoothingAveragesNeighboursButKeepsTheRoadEdge)
{
    const TrackGenTunables tunables;
    const TrackGenerator generator(tunables);
    KeCoreRefPtr<Mesh<TrackMeshVertex> > grid = Grid(3, 1.0f);
    grid->m_vertices[4].m_vPosition.y = 9.0f;  // a spike in the middle
    grid->m_vertices[0].m_fDistanceToTrack = 0.1f;  // a corner on the road edge
    grid->m_vertices[0].m_fTrackHeight = 2.5f;
    KeCoreArray<TrackGenFace> faces;
    TrackGenVertexFaces perVertex;
    generator.GenerateFaces(*grid, nullptr, faces, perVertex);
    generator.SmoothHeightOnTerrain(*grid, faces, perVertex, 0);
    // The centre shares faces with seven positions (its own and six
    // neighbours; the strip's diagonals leave out 0 and 8): 9 / 7.
    EXPECT_FLOAT_EQ(grid->m_vertices[4].m_vPosition.y, 9.0f / 7.0f);
    EXPECT_FLOAT_EQ(grid->m_vertices[0].m_vPosition.y, 2.5f);
    EXPECT_GT(grid->m_vertices[1].m_vPosition.y, 0.0f);
}

TEST(TrackGeneratorTest, SteepSlopesGetTheAdditionTexture)
{
    TrackGenTunables tunables;
    const TrackGenerator generator(tunables);
    TrackGenParameters params;  // start 20 degrees, range 35
    struct Case
    {
        float normalAngleDeg;
        float distance;
        float expected;
    };
    const Case cases[] = {{10.0f, 50.0f, 0.0f}, {37.5f, 50.0f, 0.5f}, {60.0f, 50.0f, 1.0f}, {37.5f, 250.0f, 1.0f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.normalAngleDeg);
        KeCoreRefPtr<Mesh<TrackMeshVertex> > grid = Grid(2, 1.0f);
        const float a = c.normalAngleDeg * 0.017453292f;
        for (unsigned int i = 0; i < grid->m_vertices.GetCount(); ++i)
        {
            grid->m_vertices[i].m_vNormal = KeVector4(std::sin(a), std::cos(a), 0, 0);
            grid->m_vertices[i].m_fDistanceToTrack = c.distance;
        }
        KeCoreArray<TrackGenFace> faces;
        TrackGenVertexFaces perVertex;
        generator.GenerateFaces(*grid, nullptr, faces, perVertex);
        generator.AddAdditionTextureBlendToVerticesWithWallLikeNormals(*grid, faces, perVertex, params);
        EXPECT_NEAR(grid->m_vertices[0].m_fAdditionBlend, c.expected, 1e-4f);
    }
}

TEST(TrackGeneratorTest, TerrainTextureTilesEveryTwoMetres)
{
    KeCoreRefPtr<Mesh<TrackMeshVertex> > grid = Grid(2, 4.096f);
    const TrackGenAABB bounds(KeVector4(0, 0, 0, 0), KeVector4(10, 0, 10, 0));
    TrackMeshSupportUVGenerator::GenerateUVSimple(*grid, bounds, KeCoreRect(0, 0, 512, 512), 250);
    EXPECT_FLOAT_EQ(grid->m_vertices[3].m_fTerrainU, 2.0f);
    EXPECT_FLOAT_EQ(grid->m_vertices[3].m_fTerrainV, 2.0f);
    TrackMeshSupportUVGenerator::GenerateUVSimple(*grid, bounds, KeCoreRect(0, 0, 0, 0), 250);
    EXPECT_EQ(grid->m_vertices[3].m_fTerrainU, 0.0f);
}

TEST(TrackGeneratorTest, GullyNoiseOnlyTouchesTheBandBesideTheRoad)
{
    const TrackGenTunables tunables;
    const TrackGenerator generator(tunables);
    TrackGenParameters params;
    params.m_bNewGeneration = 1;
    params.m_fGullyHeightVariance = 5.0f;
    params.m_uGullyNoiseSeed = 3;
    KeCoreRefPtr<Mesh<TrackMeshVertex> > grid = Grid(6, 3.7f);
    for (unsigned int i = 0; i < grid->m_vertices.GetCount(); ++i)
        grid->m_vertices[i].m_fDistanceToTrack = i < 18 ? 8.0f : 40.0f;  // within 22.5 m, then beyond
    generator.RandomlyAdjustGullyHeights(*grid, params);
    bool moved = false;
    for (unsigned int i = 0; i < grid->m_vertices.GetCount(); ++i)
    {
        if (i >= 18)
        {
            ASSERT_EQ(grid->m_vertices[i].m_vPosition.y, 0.0f);
        }
        moved = moved || grid->m_vertices[i].m_vPosition.y != 0.0f;
        ASSERT_LE(std::fabs(grid->m_vertices[i].m_vPosition.y), 5.0f);
    }
    EXPECT_TRUE(moved);
}

namespace
{
// A road 10 m wide along z = 50 over a 200 m square world: edge lists at
// z = 45 and z = 55 (one position every 10 m, heights 10) in a root cell
// without children, and the flat AI spline over its centre line.
struct StraightRoad
{
    StraightRoad()
    {
        root.m_bounds = TrackGenAABB(KeVector4(0, 0, 0, 0), KeVector4(200, 0, 200, 0));
        KeCoreArray<KeAITrackSplineResource::CreateEntry> entries;
        for (unsigned int l = 0; l < 2; ++l)
        {
            const unsigned int list = root.m_edgeLists.Add(TrackEdgeList());
            for (unsigned int i = 0; i <= 20; ++i)
                root.m_edgeLists[list].AddPosition(KeVector4(10.0f * float(i), 10.0f, l ? 55.0f : 45.0f, 0.0f), i,
                                                   0.0f, list);
        }
        for (unsigned int i = 0; i <= 20; ++i)
        {
            KeAITrackSplineResource::CreateEntry e;
            e.m_vPosition = KeVector4(10.0f * float(i), 0.0f, 50.0f, 0.0f);
            e.m_fWidthLeft = e.m_fWidthRight = 5.0f;
            entries.Add(e);
        }
        spline = KeCoreRefPtr<KeAITrackSplineResource>(KeCoreAllocator::New<KeAITrackSplineResource>());
        spline->CreateFromPoints(entries, 0, 0.1f, 20.0f);
    }

    TrackMeshSupport root;
    KeCoreRefPtr<KeAITrackSplineResource> spline;
};

KeCoreRefPtr<GenericMap<float> > FlatMap(float value)
{
    KeCoreRefPtr<GenericMap<float> > map(KeCoreAllocator::New<GenericMap<float> >(8u, 8u));
    for (unsigned int y = 0; y < 8; ++y)
        for (unsigned int x = 0; x < 8; ++x)
            map->SetValue(x, y, value);
    return map;
}
}

// Terrain at 100, track map at 30, road edges at 10. Beside the road the
// ground holds the near height (track map drawn in over the gully fall-off of
// 10 m), blends into the terrain over dB = 50 m beyond dA = 20 m, and is pure
// terrain further out; without the new generation it is the plain influence
// blend towards the edge height.
TEST(TrackGeneratorTest, TerrainHeightsFollowTheRoadEdgeThenBlendIntoTheTerrain)
{
    const TrackGenTunables tunables;
    const TrackGenerator generator(tunables);
    StraightRoad road;
    KeCoreRefPtr<GenericMap<float> > terrainMap = FlatMap(100.0f);
    KeCoreRefPtr<GenericMap<float> > trackMap = FlatMap(30.0f);
    TrackGenParameters params;
    params.m_fDistTrackHeightMin = params.m_fDistTrackHeightMax = 20.0f;
    params.m_fDistanceTerrainHeightMin = params.m_fDistanceTerrainHeightMax = 50.0f;
    params.m_fGullyBlendDistance = 10.0f;
    params.m_fGullyMaxOffset = 30.0f;
    params.m_fGullyHeightVariance = 0.0f;

    struct Case
    {
        unsigned int newGeneration;
        float z;
        float height, gullyBlend, distanceToTrack, trackHeight;
    };
    const Case cases[] = {
        {1, 50.0f, 20.0f, 0.0f, 5.0f, 10.0f},                    // on the road: half way to the track map
        {1, 60.0f, 20.0f, 0.0f, 5.0f, 10.0f},                    // 5 m beside the edge: near height
        {1, 40.0f, 20.0f, 0.0f, 5.0f, 10.0f},                    // the same on the other side
        {1, 90.0f, 51.0f, 0.85f * 15.0f / 90.0f, 35.0f, 10.0f},  // d = 35: 30 % terrain
        {1, 125.0f, 100.0f, 0.85f * 50.0f / 90.0f, 70.0f, 10.0f}, // d = dA + dB: all terrain
        {1, 190.0f, 100.0f, 0.85f, 135.0f, 10.0f},               // far out
        {0, 60.0f, 55.0f, 0.0f, 5.0f, 10.0f},                    // influence 0.5 towards the edge
        {0, 90.0f, 100.0f, 0.0f, 40.0f, 0.0f},                   // outside the corridor: terrain
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "new " << c.newGeneration << " z " << c.z);
        params.m_bNewGeneration = c.newGeneration;
        Mesh<TrackMeshVertex> terrain(0, 0);
        TrackMeshVertex v;
        v.m_vPosition = KeVector4(100.0f, 999.0f, c.z, 0.0f);
        v.m_fGullyBlend = 7.0f;
        terrain.m_vertices.Add(v);
        generator.AddHeightToTerrainMesh(params, terrain, road.root, *terrainMap, *trackMap, road.root.m_bounds, 10.0f,
                                         KeCoreRefPtr<TrackSpline>(), road.spline);
        const TrackMeshVertex& out = terrain.m_vertices[0];
        EXPECT_NEAR(out.m_vPosition.y, c.height, 1e-3f);
        EXPECT_NEAR(out.m_fGullyBlend, c.gullyBlend, 1e-5f);
        EXPECT_NEAR(out.m_fDistanceToTrack, c.distanceToTrack, 1e-4f);
        EXPECT_NEAR(out.m_fTrackHeight, c.trackHeight, 1e-5f);
        EXPECT_EQ(out.m_vPosition.x, 100.0f);
        EXPECT_EQ(out.m_vPosition.z, c.z);
    }
}

// Terrain vertices closer than sqrt(0.5) m to a road edge take the position
// and normal of the road vertex at the nearer end of that edge segment; the
// others, road vertices, and vertices whose road vertex is missing stay.
TEST(TrackGeneratorTest, TerrainBesideTheRoadEdgeSnapsOntoTheNearestRoadVertex)
{
    const TrackGenTunables tunables;
    const TrackGenerator generator(tunables);
    StraightRoad road;
    Mesh<TrackMeshVertex> mesh(0, 0);
    TrackVertexHelper helper;
    auto add = [&](const KeVector4& p, const KeVector4& n, unsigned int isTrack) {
        TrackMeshVertex v;
        v.m_vPosition = p;
        v.m_vNormal = n;
        v.m_uIsTrack = isTrack;
        helper.m_positionMap.Insert(p.x, mesh.m_vertices.Add(v));
    };
    // Road vertices along the z = 45 edge (none at x = 80), each with its own normal.
    for (unsigned int i = 0; i <= 20; ++i)
        if (i != 8)
            add(KeVector4(10.0f * float(i), 10.0f, 45.0f, 0.0f), KeVector4(0.01f * float(i), 1.0f, 0.0f, 0.0f), 1);
    struct Case
    {
        KeVector4 position;
        float snappedX;  // < 0: keeps its own position
    };
    const Case cases[] = {
        {KeVector4(21.0f, 3.0f, 44.5f, 0.0f), 20.0f},  // 0.5 m off, near the segment's first end
        {KeVector4(28.0f, 3.0f, 45.6f, 0.0f), 30.0f},  // 0.6 m off, near the second end
        {KeVector4(35.0f, 3.0f, 45.0f, 0.0f), 30.0f},  // on the edge half way: the first end
        {KeVector4(199.5f, 3.0f, 45.2f, 0.0f), 200.0f},  // beside the list's last position
        {KeVector4(25.0f, 3.0f, 44.2f, 0.0f), -1.0f},  // 0.8 m off: too far
        {KeVector4(79.0f, 3.0f, 45.3f, 0.0f), -1.0f},  // no road vertex at x = 80
    };
    const unsigned int first = mesh.m_vertices.GetCount();
    for (const Case& c : cases)
        add(c.position, KeVector4(0, 0, 1, 0), 0);
    // Terrain vertices on the places of road vertices 2 and 3, met first in the
    // position map: a snap must still take the road vertex.
    add(KeVector4(20.0f, 10.0f, 45.0f, 0.0f), KeVector4(1, 0, 0, 0), 0);
    add(KeVector4(30.0f, 10.0f, 45.0f, 0.0f), KeVector4(1, 0, 0, 0), 0);
    const TrackMeshVertex roadBefore = mesh.m_vertices[3];

    generator.SetNormalForTerrainVertsConnectedToTrackWithoutTrackFace(mesh, helper, road.root);

    for (unsigned int k = 0; k < sizeof(cases) / sizeof(cases[0]); ++k)
    {
        const Case& c = cases[k];
        SCOPED_TRACE(c.position.x);
        const TrackMeshVertex& v = mesh.m_vertices[first + k];
        if (c.snappedX < 0.0f)
        {
            EXPECT_EQ(v.m_vPosition, c.position);
            EXPECT_EQ(v.m_vNormal, KeVector4(0, 0, 1, 0));
            continue;
        }
        const int i = int(c.snappedX) / 10;
        EXPECT_EQ(v.m_vPosition, KeVector4(c.snappedX, 10.0f, 45.0f, 0.0f));
        EXPECT_EQ(v.m_vNormal, KeVector4(0.01f * float(i), 1.0f, 0.0f, 0.0f));
    }
    EXPECT_EQ(mesh.m_vertices[3].m_vPosition, roadBefore.m_vPosition);
    EXPECT_EQ(mesh.m_vertices[3].m_vNormal, roadBefore.m_vNormal);
}

// A terrain vertex 0.5 m beside the road edge whose snap onto the road vertex
// at (20, 45) would carry it across the far side of its own triangle: moved,
// that triangle would turn over and lie across the road, so the vertex stays
// where it is when the triangles are given. Without them it snaps as before.
TEST(TrackGeneratorTest, TerrainVertexStaysWhenItsSnapWouldTurnItsTriangleOver)
{
    const TrackGenTunables tunables;
    const TrackGenerator generator(tunables);
    StraightRoad road;
    for (const bool withFaces : {true, false})
    {
        SCOPED_TRACE(withFaces);
        Mesh<TrackMeshVertex> mesh(0, 0);
        TrackVertexHelper helper;
        auto add = [&](const KeVector4& p, unsigned int isTrack) {
            TrackMeshVertex v;
            v.m_vPosition = p;
            v.m_uIsTrack = isTrack;
            const unsigned int index = mesh.m_vertices.Add(v);
            helper.m_positionMap.Insert(p.x, index);
            return index;
        };
        for (unsigned int i = 0; i <= 20; ++i)
            add(KeVector4(10.0f * float(i), 10.0f, 45.0f, 0.0f), 1);
        const KeVector4 beside(21.0f, 3.0f, 45.5f, 0.0f);
        const unsigned int t = add(beside, 0);
        // The triangle's far side runs along x = 20.5, 2 m either side of the edge.
        mesh.m_indices.Add(t);
        mesh.m_indices.Add(add(KeVector4(20.5f, 3.0f, 43.0f, 0.0f), 0));
        mesh.m_indices.Add(add(KeVector4(20.5f, 3.0f, 47.0f, 0.0f), 0));
        KeCoreArray<TrackGenFace> faces;
        TrackGenVertexFaces facesPerVertex;
        generator.GenerateFaces(mesh, nullptr, faces, facesPerVertex);
        ASSERT_EQ(faces.GetCount(), 1u);

        generator.SetNormalForTerrainVertsConnectedToTrackWithoutTrackFace(
            mesh, helper, road.root, nullptr, withFaces ? &faces : nullptr, withFaces ? &facesPerVertex : nullptr);
        EXPECT_EQ(mesh.m_vertices[t].m_vPosition, withFaces ? beside : KeVector4(20.0f, 10.0f, 45.0f, 0.0f));
    }
}
