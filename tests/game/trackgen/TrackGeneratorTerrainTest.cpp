#include "game/trackgen/TrackGenerator.h"

#include "engine/core/KeCoreAllocator.h"
#include "game/trackgen/TrackGenTunables.h"
#include "game/trackgen/TrackMeshSupportUVGenerator.h"

#include <gtest/gtest.h>

#include <cmath>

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
    KeCoreArray<KeCoreArray<unsigned int> > perVertex;
    generator.GenerateFaces(*grid, &normals, faces, perVertex);
    EXPECT_EQ(faces.GetCount(), 8u);  // 2 x 2 squares, 2 triangles each
    for (unsigned int f = 0; f < faces.GetCount(); ++f)
        EXPECT_FLOAT_EQ(faces[f].m_vNormal.y, 1.0f);
    EXPECT_EQ(perVertex[4].GetCount(), 6u);  // the centre vertex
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
    KeCoreArray<KeCoreArray<unsigned int> > perVertex;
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
        KeCoreArray<KeCoreArray<unsigned int> > perVertex;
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
