#include "game/trackgen/road/TrackMeshGenerator.h"

#include "engine/core/KeCoreAllocator.h"
#include "game/trackgen/TrackGenTunables.h"
#include "game/trackgen/TrackGenerator.h"
#include "game/trackgen/terrain/TrackMeshSupport.h"
#include "game/trackgen/centreline/TrackSpline.h"
#include "game/trackgen/terrain/TrackVertexHelper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

namespace
{
std::vector<unsigned int> Indices(unsigned int rows, unsigned int columns)
{
    const TrackGenTunables tunables;
    const TrackMeshGenerator generator(tunables);
    KeCoreArray<unsigned int> out;
    generator.GenerateIndices(rows, columns, out);
    return std::vector<unsigned int>(out.begin(), out.end());
}
}

TEST(TrackMeshGeneratorTest, GenerateIndicesMakesOneStripWithDegenerateJoins)
{
    EXPECT_EQ(Indices(2, 3), (std::vector<unsigned int>{0, 3, 1, 4, 2, 5, 5, 3}));
    const std::vector<unsigned int> three = Indices(3, 3);
    ASSERT_EQ(three.size(), 16u);
    EXPECT_EQ(std::vector<unsigned int>(three.begin() + 8, three.begin() + 12), (std::vector<unsigned int>{3, 6, 4, 7}));
    EXPECT_TRUE(Indices(1, 3).empty());
    EXPECT_TRUE(Indices(0, 3).empty());
}

TEST(TrackMeshGeneratorTest, SegmentCountsFollowTheTargetWidth)
{
    const TrackGenTunables tunables;
    const TrackGenerator generator(tunables);
    struct Case
    {
        float roadWidth;
        float borderWidth;
        unsigned int roadSegments;
        unsigned int borderSegments;
    };
    // Target width 5 x 0.6 = 3 m per road segment; bands use 3 x 10 = 30 m.
    const Case cases[] = {{7.0f, 1.0f, 3, 1}, {6.0f, 30.0f, 2, 1}, {2.5f, 31.0f, 1, 2}, {0.0f, 0.0f, 1, 1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.roadWidth);
        TrackGenParameters params;
        params.m_fTrackWidth = c.roadWidth;
        params.m_roadStyle1.m_fBorderWidth = c.borderWidth;
        params.m_roadStyle2.m_fBorderWidth = 0.0f;
        params.m_fSegmentWidthScale = 0.6f;
        params.m_fBorderSegmentWidthScale = 10.0f;
        TrackMeshParams mesh;
        generator.SetTrackMeshParameters(params, mesh);
        EXPECT_EQ(mesh.m_uNumTrackSegments, c.roadSegments);
        ASSERT_EQ(mesh.m_borders.GetCount(), 4u);
        EXPECT_EQ(mesh.m_borders[0].m_uNumSegments, c.borderSegments);
        // No corner run-off on this stage: its band adds no columns.
        EXPECT_EQ(mesh.m_borders[1].m_fWidth, 0.0f);
    }
}

// A straight spline along +x with the given lanes at every point.
class StraightRoad
{
public:
    explicit StraightRoad(unsigned int points) : m_spline(KeCoreAllocator::New<TrackSpline>())
    {
        SplineDescriptionCreationParameters creation;
        for (unsigned int i = 0; i < points; ++i)
        {
            SplineControlPoint cp;
            cp.m_vPosition = KeVector4(10.0f * float(i), 0.0f, 0.0f, 1.0f);
            creation.m_controlPoints.Add(cp);
        }
        creation.m_fControlPointLength = 10.0f * float(points - 1);
        KeCoreRefPtr<SplineDescription> description(KeCoreAllocator::New<SplineDescription>(creation));
        KeCoreRefPtr<Spline> spline(KeCoreAllocator::New<Spline>(
            description, KeCoreRefPtr<ISplineFunction>(nullptr)));
        for (unsigned int i = 0; i < points; ++i)
        {
            SplineInterpolatedPoint p;
            p.m_vPosition = creation.m_controlPoints[i].m_vPosition;
            p.m_fLengthFraction = points > 1 ? float(i) / float(points - 1) : 0.0f;
            spline->m_interpolatedPoints.Add(p);
            TrackWidth w;
            w.m_afRight[0] = w.m_afLeft[0] = 3.5f;
            w.m_afRight[1] = w.m_afLeft[1] = 1.0f;
            w.m_afRight[3] = w.m_afLeft[3] = 2.0f;
            m_spline->GetInterpolatedWidths().Add(w);
        }
        m_spline->SetSpline(spline);
    }

    TrackMeshParams Params(const TrackGenerator& generator) const
    {
        TrackGenParameters params;
        params.m_fTrackWidth = 7.0f;
        params.m_fSegmentWidthScale = 0.6f;
        params.m_fBorderSegmentWidthScale = 10.0f;
        TrackMeshParams mesh;
        mesh.m_pTrackSpline = m_spline.Get();
        generator.SetTrackMeshParameters(params, mesh);
        return mesh;
    }

    KeCoreRefPtr<TrackSpline> m_spline;
};

TEST(TrackMeshGeneratorTest, RowsRunFromTheRightEdgeToTheLeftEdgeWithMirroredFlags)
{
    const TrackGenTunables tunables;
    const TrackGenerator generator(tunables);
    StraightRoad road(4);
    const TrackMeshParams params = road.Params(generator);
    // Road 3 segments, border 1, hill border 1 per side: 7 segments, 8 columns.
    ASSERT_EQ(params.GetNumWidthSegments(), 7u);
    KeCoreRefPtr<Mesh<TrackMeshVertex> > mesh = generator.CreateTrackMesh(params, 0);
    ASSERT_TRUE(mesh);
    ASSERT_EQ(mesh->m_vertices.GetCount(), 4u * 8u);
    // Travel is +x, so the right side (FindNormal) is +z.
    const KeCoreArray<TrackMeshVertex>& v = mesh->m_vertices;
    EXPECT_FLOAT_EQ(v[0].m_vPosition.z, 6.5f);
    EXPECT_FLOAT_EQ(v[7].m_vPosition.z, -6.5f);
    EXPECT_FLOAT_EQ(v[2].m_vPosition.z, 3.5f);
    EXPECT_FLOAT_EQ(v[5].m_vPosition.z, -3.5f);
    const unsigned int flags[8] = {1u << 3, (1u << 1) | (1u << 3), 1u | (1u << 1), 1u,
                                   1u, 1u | (1u << 1), (1u << 1) | (1u << 3), 1u << 3};
    for (unsigned int c = 0; c < 8; ++c)
    {
        SCOPED_TRACE(c);
        EXPECT_EQ(v[c].m_uCrossSectionFlags, flags[c]);
        EXPECT_EQ(v[c].m_uIsTrack, 1u);
        EXPECT_EQ(v[c].m_fTerrainBlend, (flags[c] & 1u) ? 0.0f : 1.0f);
    }
}

TEST(TrackMeshGeneratorTest, OpenEndsFadeIntoTerrainTexture)
{
    const TrackGenTunables tunables;
    const TrackGenerator generator(tunables);
    StraightRoad road(80);
    const TrackMeshParams params = road.Params(generator);
    KeCoreRefPtr<Mesh<TrackMeshVertex> > mesh = generator.CreateTrackMesh(params, 1);
    ASSERT_TRUE(mesh);
    const unsigned int C = params.GetNumWidthSegments() + 1;
    const KeCoreArray<TrackMeshVertex>& v = mesh->m_vertices;
    const unsigned int roadColumn = 3;
    EXPECT_EQ(v[roadColumn].m_fTerrainBlend, 1.0f);
    EXPECT_EQ(v[v.GetCount() - 1 - roadColumn].m_fTerrainBlend, 1.0f);
    EXPECT_GT(v[15 * C + roadColumn].m_fTerrainBlend, 0.0f);
    EXPECT_LT(v[15 * C + roadColumn].m_fTerrainBlend, 1.0f);
    EXPECT_EQ(v[40 * C + roadColumn].m_fTerrainBlend, 0.0f);
}

TEST(TrackMeshGeneratorTest, SnappingJoinsOnlyCloseVerticesOfAColumn)
{
    TrackGenTunables tunables;
    const TrackMeshGenerator generator(tunables);
    TrackMeshParams params;
    params.m_uNumTrackSegments = 0;  // one column
    struct Case
    {
        float gap;
        bool snapped;
    };
    for (const Case& c : {Case{0.15f, true}, Case{0.25f, false}, Case{0.0f, false}})
    {
        SCOPED_TRACE(c.gap);
        KeCoreArray<TrackMeshVertex> vertices;
        TrackMeshVertex a, b;
        b.m_vPosition = KeVector4(c.gap, 0.0f, 0.0f, 0.0f);
        vertices.Add(a);
        vertices.Add(b);
        generator.SnapTrackMeshCloseVertices(vertices, params, tunables.m_fTrackMeshVertexSnapDistance);
        EXPECT_EQ(vertices[0].m_vPosition.x == vertices[1].m_vPosition.x, c.snapped || c.gap == 0.0f);
        if (c.snapped)
        {
            EXPECT_FLOAT_EQ(vertices[0].m_vPosition.x, 0.5f * c.gap);
        }
    }
}

namespace
{
// A 10 m cell mesh of two triangles at x0..x0+10, z 20..30.
KeCoreRefPtr<Mesh<TrackMeshVertex> > AssemblyQuad(float x0, float y, unsigned int isTrack)
{
    KeCoreRefPtr<Mesh<TrackMeshVertex> > mesh(KeCoreAllocator::New<Mesh<TrackMeshVertex> >(0, 0));
    const float xs[4] = {x0, x0, x0 + 10.0f, x0 + 10.0f};
    const float zs[4] = {20.0f, 30.0f, 20.0f, 30.0f};
    for (unsigned int i = 0; i < 4; ++i)
    {
        TrackMeshVertex v;
        v.m_vPosition = KeVector4(xs[i], y, zs[i], 0.0f);
        v.m_uIsTrack = isTrack;
        mesh->m_vertices.Add(v);
    }
    for (unsigned int i : {0u, 1u, 2u, 3u})
        mesh->m_indices.Add(i);
    return mesh;
}
}

TEST(TrackMeshGeneratorTest, NeighbouringCellsShareTheirCommonVertices)
{
    const TrackGenTunables tunables;
    const TrackMeshGenerator generator(tunables);
    TrackVertexHelper helper;
    helper.IncRef();
    KeCoreArray<KeCoreRefPtr<Mesh<TrackMeshVertex> > > meshes;
    meshes.Add(AssemblyQuad(0.0f, 1.0f, 0));
    meshes.Add(AssemblyQuad(10.0f, 1.0005f, 0));  // shares the x = 10 side, 0.5 mm higher
    TrackMeshSupport a, b;
    KeCoreArray<TrackMeshSupport*> supports;
    supports.Add(&a);
    supports.Add(&b);
    unsigned int vertices = 0, indices = 0;
    KeCoreRefPtr<Mesh<TrackMeshVertex> > terrain =
        generator.GenerateTerrainMesh(meshes, supports, helper, vertices, indices);
    ASSERT_TRUE(terrain);
    EXPECT_EQ(terrain->m_vertices.GetCount(), 6u);
    EXPECT_EQ(vertices, 6u);
    EXPECT_EQ(b.m_meshVertexIndices[0], a.m_meshVertexIndices[2]);
    EXPECT_EQ(b.m_meshVertexIndices[1], a.m_meshVertexIndices[3]);
    // The second strip joins the first through a repeated pair.
    EXPECT_EQ(std::vector<unsigned int>(terrain->m_indices.begin(), terrain->m_indices.end()),
              (std::vector<unsigned int>{0, 1, 2, 3, 3, 2, 2, 3, 4, 5}));
    EXPECT_EQ(indices, 10u);

    // A road lying on the same spot stays apart, and so do its own repeats.
    KeCoreRefPtr<Mesh<TrackMeshVertex> > road = AssemblyQuad(0.0f, 1.0f, 1);
    road->m_vertices.Add(road->m_vertices[0]);
    road->m_indices.Add(4);
    generator.AddToMesh(*terrain, *road, helper, vertices, indices);
    EXPECT_EQ(terrain->m_vertices.GetCount(), 11u);
    EXPECT_EQ(indices, terrain->m_indices.GetCount());
    for (unsigned int i = 0; i < terrain->m_indices.GetCount(); ++i)
        ASSERT_LT(terrain->m_indices[i], terrain->m_vertices.GetCount());
}

// A road joined after more terrain vertices than a 16-bit index can name must
// keep indices that reach its own vertices, not wrap onto terrain ones.
TEST(TrackMeshGeneratorTest, RoadJoinedPastSixteenBitVerticesKeepsFullIndices)
{
    const TrackGenTunables tunables;
    const TrackMeshGenerator generator(tunables);
    TrackVertexHelper helper;
    helper.IncRef();
    const unsigned int terrainCount = 70000;
    KeCoreRefPtr<Mesh<TrackMeshVertex> > terrain(KeCoreAllocator::New<Mesh<TrackMeshVertex> >(0, 0));
    ASSERT_TRUE(terrain);
    for (unsigned int i = 0; i < terrainCount; ++i)
    {
        TrackMeshVertex v;
        v.m_vPosition = KeVector4(-float(i / 2) - 1.0f, 0.0f, float(i % 2), 0.0f);
        terrain->m_vertices.Add(v);
        terrain->m_indices.Add(i);
    }
    unsigned int vertices = terrainCount, indices = terrainCount;
    KeCoreRefPtr<Mesh<TrackMeshVertex> > road = AssemblyQuad(1000.0f, 2.0f, 1);
    generator.AddToMesh(*terrain, *road, helper, vertices, indices);

    ASSERT_EQ(terrain->m_vertices.GetCount(), terrainCount + 4);
    ASSERT_EQ(indices, terrain->m_indices.GetCount());
    for (unsigned int i = 0; i < terrain->m_indices.GetCount(); ++i)
        ASSERT_LT(terrain->m_indices[i], terrain->m_vertices.GetCount());
    // The road's four strip indices close the array and name the road's vertices.
    const unsigned int first = terrain->m_indices.GetCount() - 4;
    for (unsigned int k = 0; k < 4; ++k)
    {
        SCOPED_TRACE(k);
        const unsigned int index = terrain->m_indices[first + k];
        EXPECT_GE(index, 65536u);
        EXPECT_EQ(terrain->m_vertices[index].m_uIsTrack, 1u);
        EXPECT_EQ(terrain->m_vertices[index].m_vPosition.x, road->m_vertices[k].m_vPosition.x);
        EXPECT_EQ(terrain->m_vertices[index].m_vPosition.z, road->m_vertices[k].m_vPosition.z);
    }
}

// Vertices weld when they are within a millimetre on every axis (cells that
// compute a shared corner apart can differ by an ulp) and carry the same road
// flags; an exact x wins, then the lowest x, whatever order they came in.
TEST(TrackMeshGeneratorTest, VerticesWithinAMillimetreWeld)
{
    KeCoreMultiMap<float, unsigned int> map;
    KeCoreArray<TrackMeshVertex> vertices;
    TrackMeshVertex v;
    v.m_vPosition = KeVector4(5.0f, 1.0f, 2.0f, 0.0f);
    vertices.Add(v);
    map.Insert(5.0f, 0);

    struct Case
    {
        KeVector4 offset;
        unsigned int isTrack, runOff;
        unsigned int expected;
    };
    const Case cases[] = {
        {KeVector4(0.0000005f, 0, 0, 0), 0, 0, 0u},            // an ulp off in x
        {KeVector4(-0.0009f, 0.0009f, -0.0009f, 0), 0, 0, 0u}, // just inside on every axis
        {KeVector4(0.002f, 0, 0, 0), 0, 0, 0xFFFFFFFFu},       // 2 mm off in x
        {KeVector4(0, 0, 0.002f, 0), 0, 0, 0xFFFFFFFFu},       // 2 mm off in z
        {KeVector4(0, 0, 0, 0), 1, 0, 0xFFFFFFFFu},            // a road vertex never welds to terrain
        {KeVector4(0, 0, 0, 0), 0, 2, 0xFFFFFFFFu},            // nor across run-off sections
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.offset.x << " " << c.offset.z << " " << c.isTrack << " " << c.runOff);
        TrackMeshVertex near = v;
        near.m_vPosition += c.offset;
        near.m_uIsTrack = c.isTrack;
        near.m_uRunOffSection = c.runOff;
        EXPECT_EQ(TrackMeshGenerator::ContainsVertexWithPosition(map, vertices, near), c.expected);
    }

    // Two candidates off by 0.4 mm either side: the lower x, in either order
    // of arrival; a candidate on exactly the same x beats both.
    for (int order = 0; order < 2; ++order)
    {
        SCOPED_TRACE(order);
        KeCoreMultiMap<float, unsigned int> twoMap;
        KeCoreArray<TrackMeshVertex> two;
        for (int k = 0; k < 2; ++k)
        {
            TrackMeshVertex u = v;
            u.m_vPosition.x += ((k == order) ? -0.0004f : 0.0004f);
            twoMap.Insert(u.m_vPosition.x, two.Add(u));
        }
        const unsigned int lower = two[0].m_vPosition.x < two[1].m_vPosition.x ? 0u : 1u;
        EXPECT_EQ(TrackMeshGenerator::ContainsVertexWithPosition(twoMap, two, v), lower);
        twoMap.Insert(v.m_vPosition.x, two.Add(v));
        EXPECT_EQ(TrackMeshGenerator::ContainsVertexWithPosition(twoMap, two, v), 2u);
    }

    // Through the welding of cell meshes: a corner that a neighbour computed
    // an ulp away becomes one vertex.
    const TrackGenTunables tunables;
    const TrackMeshGenerator generator(tunables);
    TrackVertexHelper helper;
    KeCoreArray<TrackMeshVertex> dest;
    KeCoreArray<TrackMeshVertex> cellA, cellB;
    TrackMeshVertex corner;
    corner.m_vPosition = KeVector4(123.456f, 0.0f, -78.9f, 0.0f);
    cellA.Add(corner);
    corner.m_vPosition.x = std::nextafter(corner.m_vPosition.x, 1000.0f);
    cellB.Add(corner);
    KeCoreArray<unsigned int> mapA, mapB;
    unsigned int counter = 0;
    generator.AddVerticesToMesh(cellA, helper, dest, mapA, counter, 1);
    generator.AddVerticesToMesh(cellB, helper, dest, mapB, counter, 1);
    EXPECT_EQ(dest.GetCount(), 1u);
    EXPECT_EQ(mapB[0], mapA[0]);
}

namespace
{
struct WeldVertex
{
    float x, y, z;
    unsigned int isTrack;
};

KeCoreRefPtr<Mesh<TrackMeshVertex> > WeldMesh(const std::vector<WeldVertex>& spec)
{
    KeCoreRefPtr<Mesh<TrackMeshVertex> > mesh(KeCoreAllocator::New<Mesh<TrackMeshVertex> >(0, 0));
    for (const WeldVertex& s : spec)
    {
        TrackMeshVertex v;
        v.m_vPosition = KeVector4(s.x, s.y, s.z, 0.0f);
        v.m_uIsTrack = s.isTrack;
        mesh->m_indices.Add(mesh->m_vertices.Add(v));
    }
    return mesh;
}

// The welding rules one vertex at a time: look the vertex up (in the state
// before the call unless live), or append it and insert its x.
std::vector<unsigned int> ReferenceWeld(const KeCoreArray<TrackMeshVertex>& source,
                                        KeCoreMultiMap<float, unsigned int>& map, KeCoreArray<TrackMeshVertex>& dest,
                                        bool live)
{
    const KeCoreMultiMap<float, unsigned int> mapBefore(map);
    KeCoreArray<TrackMeshVertex> destBefore;
    destBefore = dest;
    std::vector<unsigned int> mapping;
    for (unsigned int i = 0; i < source.GetCount(); ++i)
    {
        const unsigned int found = TrackMeshGenerator::ContainsVertexWithPosition(
            live ? map : mapBefore, live ? dest : destBefore, source[i]);
        if (found != 0xFFFFFFFFu)
        {
            mapping.push_back(found);
            continue;
        }
        mapping.push_back(dest.GetCount());
        map.Insert(source[i].m_vPosition.x, dest.GetCount());
        dest.Add(source[i]);
    }
    return mapping;
}

void ExpectSameMap(const KeCoreMultiMap<float, unsigned int>& actual, const KeCoreMultiMap<float, unsigned int>& expected)
{
    ASSERT_EQ(actual.GetCount(), expected.GetCount());
    for (unsigned int i = 0; i < actual.GetCount(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(std::memcmp(&actual[i].m_key, &expected[i].m_key, sizeof(float)), 0)
            << actual[i].m_key << " vs " << expected[i].m_key;
        EXPECT_EQ(actual[i].m_value, expected[i].m_value);
    }
}
} // namespace

// Welding many cells at once must leave the same vertices, cell mappings
// and position map (equal x newest first, -0 equal to +0) as welding them
// one vertex at a time through ContainsVertexWithPosition; a NaN x anywhere
// takes the one-at-a-time way. The map is the same when the weld's new
// pairs are held back and merged afterwards.
TEST(TrackMeshGeneratorTest, WeldingInBulkMatchesOneVertexAtATime)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const auto& [withNaN, deferMerge] : {std::pair{false, false}, {false, true}, {true, false}, {true, true}})
    {
        SCOPED_TRACE(withNaN ? "with a NaN vertex" : "finite");
        SCOPED_TRACE(deferMerge ? "merged afterwards" : "merged by the weld");
        // Exact and millimetre-near x, across bucket-sized steps of x, with
        // several near candidates (the exact x first, then the lowest x).
        std::vector<std::vector<WeldVertex> > cells = {
            {{0, 0, 0, 0}, {0, 0, 1, 0}, {1, 0, 0, 0}, {1, 0, 1, 0}, {0, 0, 0, 0}, {5, 0, 0, 0}, {7, 0, 0, 0}},
            {{-0.0f, 0, 1, 0},
             {1, 0.0005f, 1, 0},
             {2, 0, 0, 0},
             {2, 0, 1, 0},
             {2.9995f, 0, 0, 0},
             {5, 0.0018f, 0, 0},
             {6.9995f, 0, 0.0018f, 0}},
            {{2, 0, 0, 1},
             {2, 0, 0.5f, 0},
             {3.0004f, 0, 0, 0},  // 0.9 mm from 2.9995, across a millimetre step of x
             {0, 0, 2, 0},
             {2, 0, 0.0008f, 0},
             {0.0009f, 0, 1, 0},
             {1.0004f, 0, 0, 0},
             {2.9988f, 0, 0.5f, 0},
             {2.9991f, 0, 0.5f, 0},  // near 2.9988 and 2.9995 (not the same place): the lower x
             {5, 0.0009f, 0, 0},     // both x = 5 vertices are near: the newer
             {7, 0, 0.0009f, 0}},    // near 7 and 6.9995: the exact x first
        };
        std::vector<WeldVertex> road = {{0, 0, 0, 0},     {0, 0, 0, 0},     {5, 0, 5, 1},      {5, 0, 5, 1},
                                        {-0.0f, 0, 2, 0}, {3.0008f, 0, 0, 0}, {2.9999f, 0, 0, 0}};
        if (withNaN)
        {
            cells[1].push_back({nan, 0, 0, 0});
            road.push_back({nan, 0, 0, 0});
        }

        const TrackGenTunables tunables;
        const TrackMeshGenerator generator(tunables);
        TrackVertexHelper helper;
        helper.IncRef();
        KeCoreMultiMap<float, unsigned int> expectedMap;
        // Pairs already held: one naming a vertex the terrain will have by
        // then, one at -0, one past the end.
        for (auto [key, value] : {std::pair{2.0f, 1u}, {-0.0f, 0u}, {7.0f, 50u}})
        {
            helper.m_positionMap.Insert(key, value);
            expectedMap.Insert(key, value);
        }

        KeCoreArray<KeCoreRefPtr<Mesh<TrackMeshVertex> > > meshes;
        KeCoreArray<TrackMeshSupport*> supports;
        std::vector<TrackMeshSupport> cellSupports(cells.size());
        for (unsigned int c = 0; c < cells.size(); ++c)
        {
            meshes.Add(WeldMesh(cells[c]));
            supports.Add(&cellSupports[c]);
        }
        unsigned int vertexCounter = 0, indexCounter = 0;
        TrackMeshGenerator::DeferredPositions deferred;
        KeCoreRefPtr<Mesh<TrackMeshVertex> > terrain = generator.GenerateTerrainMesh(
            meshes, supports, helper, vertexCounter, indexCounter, deferMerge ? &deferred : nullptr);
        ASSERT_TRUE(terrain);
        deferred.Merge();

        KeCoreArray<TrackMeshVertex> expectedVertices;
        for (unsigned int c = 0; c < cells.size(); ++c)
        {
            SCOPED_TRACE(c);
            const std::vector<unsigned int> mapping =
                ReferenceWeld(meshes[c]->m_vertices, expectedMap, expectedVertices, true);
            EXPECT_EQ(std::vector<unsigned int>(cellSupports[c].m_meshVertexIndices.begin(),
                                                cellSupports[c].m_meshVertexIndices.end()),
                      mapping);
        }
        EXPECT_EQ(terrain->m_vertices.GetCount(), expectedVertices.GetCount());
        EXPECT_EQ(vertexCounter, expectedVertices.GetCount());
        ExpectSameMap(helper.m_positionMap, expectedMap);

        // The road merges with the terrain only, never with its own repeats.
        KeCoreRefPtr<Mesh<TrackMeshVertex> > roadMesh = WeldMesh(road);
        const unsigned int roadStart = terrain->m_indices.GetCount();
        generator.AddToMesh(*terrain, *roadMesh, helper, vertexCounter, indexCounter);
        const std::vector<unsigned int> roadMapping =
            ReferenceWeld(roadMesh->m_vertices, expectedMap, expectedVertices, false);
        EXPECT_EQ(terrain->m_vertices.GetCount(), expectedVertices.GetCount());
        ExpectSameMap(helper.m_positionMap, expectedMap);
        // After the two join indices, the road's strip names the welded vertices.
        ASSERT_EQ(terrain->m_indices.GetCount(), roadStart + 2 + road.size());
        for (unsigned int i = 0; i < road.size(); ++i)
            EXPECT_EQ(terrain->m_indices[roadStart + 2 + i], roadMapping[i]) << i;
    }
}
