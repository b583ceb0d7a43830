/*
 * Checks the steps from a generated mesh to drawable sections: GetTris picks triangles by class
 * and height, Divide cuts them into grid cells, and BuildSections yields sections with their own
 * vertices and indices. Small hand-made meshes have results that can be worked out on paper, while
 * generated stages are held against a second reading of the rules or a stored digest. The last
 * tests cover what drawing takes from a node: the GPU vertex layout, the shader pass number and
 * the shader constants. The section settings are static and shared, so a test that changes them
 * has to put them back.
 */
#include "game/track/TrackRenderableNode.h"

#include "engine/core/KeCoreAllocator.h"
#include "game/track/Track.h"
#include "game/track/TrackRenderablePrimitive.h"
#include "game/trackgen/TrackGenTunables.h"
#include "tests/game/trackgen/TrackGenTestStages.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <set>
#include <vector>

namespace
{
// Everything not set here is zero, including the distance to the track, so these vertices count as
// near the road unless a test raises that distance. The normal points straight up.
TrackVert Vert(float x, float y, float z, float terrainBlend = 0.0f, float rockBlend = 0.0f)
{
    TrackVert v = {};
    v.m_afPosition[0] = x;
    v.m_afPosition[1] = y;
    v.m_afPosition[2] = z;
    v.m_fTerrainBlend = terrainBlend;
    v.m_fAdditionBlend = rockBlend;
    v.m_afNormal[1] = 1.0f;
    return v;
}

// A generator output of separate triangles given as a list.
class MeshFixture
{
public:
    MeshFixture()
    {
        // BuildSections is given this generator directly, without a generation run, so the fixture
        // has to supply the one detail level and the primitive type itself. Type 2 reads the
        // indices as separate triples; type 3 would read them as a strip.
        m_gen.m_meshLods.SetCount(1);
        m_gen.m_ePrimitiveType = 2;
    }
    // One triangle of class terrain (blend 1) or road (blend 0) at (x, z).
    void AddTriangle(float x, float z, float size, float terrainBlend, float rockBlend = 0.0f)
    {
        TrackGen::MeshLOD& lod = m_gen.m_meshLods[0];
        // Taken before the three vertices are added, so it is the index of the first of them. The
        // second triangle gets base 3 and indices 3, 4, 5. Corners at equal positions are still
        // added as separate vertices, which leaves any merging to BuildSections.
        const unsigned int base = lod.m_vertices.GetCount();
        lod.m_vertices.Add(Vert(x, 0.0f, z, terrainBlend, rockBlend));
        lod.m_vertices.Add(Vert(x + size, 0.0f, z, terrainBlend, rockBlend));
        lod.m_vertices.Add(Vert(x, 0.0f, z + size, terrainBlend, rockBlend));
        for (unsigned int k = 0; k < 3; ++k)
            lod.m_indices.Add(base + k);
    }
    TrackGen m_gen;
};

// Holds the node through a reference pointer, so it is released when the test leaves its scope,
// also when a failed ASSERT returns early.
struct NodeScope
{
    NodeScope() : m_node(KeCoreAllocator::New<TrackRenderableNode>()) {}
    KeCoreRefPtr<TrackRenderableNode> m_node;
};
} // namespace

TEST(TrackRenderableNodeTest, GetTrisTakesStripWindowsWithoutRepeatsAndTheHeightTest)
{
    KeCoreArray<TrackVert> vertices;
    // Vertex i lies at height i - 2, so the heights run from -2 to 3. Triangle 012 spans -2 to 0,
    // 234 spans 0 to 2 and 345 spans 1 to 3, which gives the counts below. At level 1, for
    // example, 012 is wholly below and dropped, while 234 and 345 stay.
    for (unsigned int i = 0; i < 6; ++i)
        vertices.Add(Vert(float(i), float(i) - 2.0f, float(i % 2)));
    KeCoreArray<unsigned int> strip;
    for (unsigned int index : {0u, 1u, 2u, 2u, 3u, 4u, 5u})
        strip.Add(index);
    // With keepAbove 1 a triangle is dropped when all its corners are below the level; with 0 it
    // is selected when at least one corner is at or below it. The two selections overlap: at level
    // 1 triangles 234 and 345 are in both. Read as a list, the seven indices give 012 and 234, and
    // the last index is left over.
    struct Case
    {
        const char* what;
        unsigned int primitiveType;
        float level;
        unsigned int keepAbove;
        unsigned int expected;
    } cases[] = {
        // Windows 012, 122, 223, 234, 345: the two holding the repeat give nothing.
        {"strip, level 0 keeps every triangle", 3, 0.0f, 1, 3},
        {"strip, level 0 selects nothing under water", 3, 0.0f, 0, 0},
        {"strip, wholly below level 1 dropped", 3, 1.0f, 1, 2},
        {"strip, a corner at or below level 1", 3, 1.0f, 0, 3},
        {"strip, a corner at or below level -1.5", 3, -1.5f, 0, 1},
        {"triangle list, consecutive triples", 2, 0.0f, 1, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        KeCoreArray<KeCollisionMeshDivide::Tri> out;
        TrackRenderableNode::GetTris(out, TrackMaterialType::MAT_ALL, vertices, strip, c.primitiveType, c.level,
                                     c.keepAbove);
        EXPECT_EQ(c.expected, out.GetCount());
        for (unsigned int i = 0; i < out.GetCount(); ++i)
            EXPECT_TRUE(out[i].m_v[0] != out[i].m_v[1] && out[i].m_v[1] != out[i].m_v[2]);
    }
    // An index past the vertices is skipped, and the output is appended to.
    KeCoreArray<KeCollisionMeshDivide::Tri> out;
    out.Add(KeCollisionMeshDivide::Tri{{0, 1, 2}, 0});
    // Index 6 belongs to the last window alone, so just triangle 345 is lost. With the triangle
    // already in the output, 012 and 234 make three.
    strip[6] = 99;
    TrackRenderableNode::GetTris(out, TrackMaterialType::MAT_ALL, vertices, strip, 3, 0.0f, 1);
    EXPECT_EQ(3u, out.GetCount());
}

// A generated stage's strip read window by window, straight from the
// description of the selection, against GetTris at levels below, through and
// above the ground, for every class and both water tests.
TEST(TrackRenderableNodeTest, GetTrisOfAGeneratedStageMatchesAWindowByWindowReading)
{
    TrackGen gen;
    ASSERT_EQ(TRACKGEN_OK, gen.GenerateTrackFromParameters(TrackGenTestStages::OpenStage(1234, 1200.0f), 0,
                                                           TrackGenTunables()));
    const KeCoreArray<TrackVert>& vertices = gen.m_meshLods[0].m_vertices;
    const KeCoreArray<unsigned int>& indices = gen.m_meshLods[0].m_indices;
    ASSERT_EQ(3u, gen.m_ePrimitiveType);
    // Repeats the selection rules in their plainest form, so that it shares no selection code with
    // GetTris; the class still comes from TrackMaterialType::Get. Level 0 acts as a switch and not
    // as a height: with keepAbove set it keeps every valid window, without it none.
    auto reference = [&](unsigned int type, float level, unsigned int keepAbove) {
        std::vector<std::array<unsigned int, 3> > tris;
        for (unsigned int i = 0; i + 2 < indices.GetCount(); ++i)
        {
            const unsigned int a = indices[i], b = indices[i + 1], c = indices[i + 2];
            // The range check has to come before the heights are read, since the vertices are
            // looked up with these indices. Windows with a repeated index are the joins of the
            // strip and have no area.
            if (a >= vertices.GetCount() || b >= vertices.GetCount() || c >= vertices.GetCount() || a == b ||
                b == c || a == c)
                continue;
            const float y[3] = {vertices[a].m_afPosition[1], vertices[b].m_afPosition[1], vertices[c].m_afPosition[1]};
            const bool whollyBelow = y[0] < level && y[1] < level && y[2] < level;
            const bool cornerAtOrBelow = y[0] <= level || y[1] <= level || y[2] <= level;
            const bool kept = keepAbove ? level == 0.0f || !whollyBelow : level != 0.0f && cornerAtOrBelow;
            if (kept && (type == TrackMaterialType::MAT_ALL ||
                         TrackMaterialType::Get(vertices[a], vertices[b], vertices[c]) == type))
                tris.push_back({a, b, c});
        }
        return tris;
    };
    const float low = gen.m_aabb.min.y, high = gen.m_aabb.max.y;
    // The five levels are the special value 0, one below all the ground, two that cut through it
    // and one above it. With low = -10 and high = 30 they would be 0, -11, 0, 10 and 31.
    const float levels[] = {0.0f, low - 1.0f, low + (high - low) * 0.25f, (low + high) * 0.5f, high + 1.0f};
    unsigned int selected = 0;
    for (float level : levels)
        for (unsigned int keepAbove = 0; keepAbove < 2; ++keepAbove)
            for (unsigned int type = 0; type <= TrackMaterialType::MAT_ALL; ++type)
            {
                SCOPED_TRACE(::testing::Message() << "level " << level << " keepAbove " << keepAbove << " type "
                                                  << type);
                // GetTris appends, so each combination needs a fresh array.
                KeCoreArray<KeCollisionMeshDivide::Tri> out;
                TrackRenderableNode::GetTris(out, TrackMaterialType::eMat(type), vertices, indices, 3, level,
                                             keepAbove);
                const std::vector<std::array<unsigned int, 3> > expected = reference(type, level, keepAbove);
                ASSERT_EQ(expected.size(), out.GetCount());
                for (unsigned int i = 0; i < out.GetCount(); ++i)
                {
                    // Compares the corners in order and not as a set, so the triangles must come
                    // out in strip order with each window's corners unturned.
                    ASSERT_EQ(expected[i], (std::array<unsigned int, 3>{out[i].m_v[0], out[i].m_v[1], out[i].m_v[2]}))
                        << "triangle " << i;
                    ASSERT_EQ(0u, out[i].m_user);
                }
                selected += out.GetCount();
            }
    // Without this the test would also pass if both readings selected nothing at all.
    EXPECT_GT(selected, 0u);
}

TEST(TrackRenderableNodeTest, SectionsAreWholeSizesOfTheExtent)
{
    struct Case
    {
        float size;
        unsigned int expectX, expectZ;
    } cases[] = {{2000.0f, 2, 1}, {500.0f, 10, 5}, {6000.0f, 1, 1}};
    // A flat rectangle of 5000 by 2500. The count on an axis is the extent divided by the size,
    // rounded down, but at least 1: size 2000 gives 2 and 1, size 500 gives 10 and 5, and size
    // 6000 gives 1 and 1. The height has no extent and so gets one cell.
    KeCoreArray<KeVector4> positions;
    positions.Add(KeVector4(0, 0, 0, 0));
    positions.Add(KeVector4(5000, 0, 0, 0));
    positions.Add(KeVector4(5000, 0, 2500, 0));
    positions.Add(KeVector4(0, 0, 2500, 0));
    KeCoreArray<KeCollisionMeshDivide::Tri> tris;
    tris.Add(KeCollisionMeshDivide::Tri{{0, 1, 2}, 0});
    tris.Add(KeCollisionMeshDivide::Tri{{0, 2, 3}, 0});
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.size);
        KeCollisionMeshDivide divide;
        TrackRenderableNode::Divide(divide, tris, positions, c.size);
        EXPECT_EQ(c.expectX, divide.GetGridCount(0));
        EXPECT_EQ(1u, divide.GetGridCount(1));
        EXPECT_EQ(c.expectZ, divide.GetGridCount(2));
    }
}

TEST(TrackRenderableNodeTest, SectionsMergeOnlyIdenticalVerticesInCreationOrder)
{
    MeshFixture mesh;
    mesh.AddTriangle(0.0f, 0.0f, 1.0f, 0.0f);   // road
    mesh.AddTriangle(5.0f, 5.0f, 1.0f, 1.0f);   // terrain
    mesh.AddTriangle(10.0f, 0.0f, 1.0f, 0.5f);  // road/terrain blend
    mesh.AddTriangle(15.0f, 0.0f, 1.0f, 1.0f, 1.0f); // rock
    // Shares its first corner with the road triangle: merged.
    mesh.AddTriangle(0.0f, 0.0f, 2.0f, 0.0f);
    NodeScope scope;
    scope.m_node->BuildSections(mesh.m_gen, 0.0f);
    TrackRenderableNode& node = *scope.m_node;
    // Types are made in the order 2, 0, 5, 6, 3, 4, 1; terrain-like ones near
    // the road (distance 0) receive shadows.
    ASSERT_EQ(4u, node.GetSectionCount());
    // No triangle in the mesh falls into classes 5, 6 or 3, and a class without triangles makes no
    // section. The 0.5 blend gives class 2, and the triangle with both blends at 1 gives class 4.
    const unsigned int expectedTypes[] = {2, 0, 4, 1};
    for (unsigned int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(expectedTypes[i], node.GetSection(i).m_materialType);
        EXPECT_EQ(1u, node.GetSection(i).m_receivesShadow);
    }
    EXPECT_EQ(3u, node.GetSection(0).m_vertices.GetCount()) << "no shared vertex: three per triangle";
    const TrackRenderableNode::Section& road = node.GetSection(3);
    // Two road triangles have six corners, and the one at the origin is the same in both, which
    // leaves five records. The index count stays at six because merging removes vertices, not
    // corners.
    EXPECT_EQ(5u, road.m_vertices.GetCount());
    EXPECT_EQ(6u, road.m_indices.GetCount());
    // Corners are copied in reverse order.
    EXPECT_EQ(0.0f, road.m_vertices[road.m_indices[0]].m_afPosition[0]);
    // The first road triangle was added as (0,0), (1,0), (0,1) in x and z. Reversed, its corners
    // read (0,1), (1,0), (0,0), so x alone cannot tell first from last and the z checks settle it.
    EXPECT_EQ(1.0f, road.m_vertices[road.m_indices[1]].m_afPosition[0]);
    EXPECT_EQ(0.0f, road.m_vertices[road.m_indices[2]].m_afPosition[0]);
    EXPECT_EQ(1.0f, road.m_vertices[road.m_indices[0]].m_afPosition[2]) << "the third corner first";
    EXPECT_EQ(0.0f, road.m_vertices[road.m_indices[2]].m_afPosition[2]);
}

TEST(TrackRenderableNodeTest, FarTerrainGetsItsOwnUnshadowedSections)
{
    MeshFixture mesh;
    mesh.AddTriangle(0.0f, 0.0f, 1.0f, 1.0f);
    mesh.AddTriangle(3.0f, 0.0f, 1.0f, 1.0f);
    // Vertices 3 to 5 are the second triangle. Both triangles have the same class, so the distance
    // alone must split them, with the shadowed section made first.
    for (unsigned int i = 3; i < 6; ++i)
        mesh.m_gen.m_meshLods[0].m_vertices[i].m_fDistanceToTrack = 80.0f;
    NodeScope scope;
    scope.m_node->BuildSections(mesh.m_gen, 0.0f);
    ASSERT_EQ(2u, scope.m_node->GetSectionCount());
    EXPECT_EQ(1u, scope.m_node->GetSection(0).m_receivesShadow);
    EXPECT_EQ(0u, scope.m_node->GetSection(1).m_receivesShadow);
}

TEST(TrackRenderableNodeTest, ASectionNeverHoldsMoreVerticesThanSixteenBitIndices)
{
    MeshFixture mesh;
    // 22000 separate triangles, 66000 distinct vertices, in one cell.
    for (unsigned int i = 0; i < 22000; ++i)
        mesh.AddTriangle(float(i % 150) * 2.0f, float(i / 150) * 2.0f, 1.0f, 0.0f);
    NodeScope scope;
    scope.m_node->BuildSections(mesh.m_gen, 0.0f);
    // A section of 65535 vertices has room for 21845 separate triangles, so 22000 need a second
    // one. The triangles are 2 apart and 1 wide, so no two share a corner and merging cannot bring
    // the number down.
    ASSERT_EQ(2u, scope.m_node->GetSectionCount());
    unsigned int total = 0;
    for (unsigned int s = 0; s < 2; ++s)
    {
        const TrackRenderableNode::Section& section = scope.m_node->GetSection(s);
        EXPECT_LE(section.m_vertices.GetCount(), 65535u);
        for (unsigned int i = 0; i < section.m_indices.GetCount(); ++i)
            ASSERT_LT(section.m_indices[i], section.m_vertices.GetCount());
        total += section.m_vertices.GetCount();
    }
    // The sum shows that the split neither lost nor doubled a vertex.
    EXPECT_EQ(66000u, total);
}

// A grid of shared corners too large for one section's 16-bit indices: the
// second section must hold its own copies of the corners the first one
// already holds, and every triangle keeps its shape.
TEST(TrackRenderableNodeTest, SharedCornersGetRecordsInEverySectionTheyReach)
{
    constexpr unsigned int k_side = 260;  // 67,081 corners, 134,400 triangles
    MeshFixture mesh;
    TrackGen::MeshLOD& lod = mesh.m_gen.m_meshLods[0];
    // One more corner than squares on each side: 261 x 261 = 68,121 shared corners, more than a
    // section can hold, although they lie in one mesh without any repeated vertex.
    for (unsigned int z = 0; z <= k_side; ++z)
        for (unsigned int x = 0; x <= k_side; ++x)
            lod.m_vertices.Add(Vert(float(x), 0.0f, float(z)));
    for (unsigned int z = 0; z < k_side; ++z)
        for (unsigned int x = 0; x < k_side; ++x)
        {
            // Corners are numbered row by row, 261 to a row. For x = 1, z = 0 this gives a = 1, b
            // = 2, c = 262 and d = 263; both triangles use the diagonal from b to c.
            const unsigned int a = z * (k_side + 1) + x, b = a + 1, c = a + k_side + 1, d = c + 1;
            for (unsigned int i : {a, c, b, b, c, d})
                lod.m_indices.Add(i);
        }
    NodeScope scope;
    scope.m_node->BuildSections(mesh.m_gen, 0.0f);
    ASSERT_EQ(2u, scope.m_node->GetSectionCount());
    unsigned int triangles = 0;
    for (unsigned int s = 0; s < scope.m_node->GetSectionCount(); ++s)
    {
        SCOPED_TRACE(s);
        const TrackRenderableNode::Section& section = scope.m_node->GetSection(s);
        ASSERT_LE(section.m_vertices.GetCount(), 65535u);
        // The loop below steps through whole triples and would read past the end if a triangle
        // were cut off.
        ASSERT_EQ(0u, section.m_indices.GetCount() % 3u);
        for (unsigned int i = 0; i < section.m_indices.GetCount(); i += 3)
        {
            const unsigned int* t = &section.m_indices[i];
            ASSERT_LT(t[0], section.m_vertices.GetCount());
            ASSERT_LT(t[1], section.m_vertices.GetCount());
            ASSERT_LT(t[2], section.m_vertices.GetCount());
            // Half of a 1 m grid square: legs of 1 m along x and z.
            const float* p0 = section.m_vertices[t[0]].m_afPosition;
            const float* p1 = section.m_vertices[t[1]].m_afPosition;
            const float* p2 = section.m_vertices[t[2]].m_afPosition;
            // The cross product of two edges in the ground plane is twice the area, so half a
            // square gives exactly 1; the small whole-number coordinates make the exact comparison
            // possible. fabs accepts either winding.
            const float doubleArea = (p1[0] - p0[0]) * (p2[2] - p0[2]) - (p1[2] - p0[2]) * (p2[0] - p0[0]);
            ASSERT_EQ(1.0f, std::fabs(doubleArea)) << "triangle " << i / 3;
            // Area alone would let a long sheared triangle pass. The three x distances of a proper
            // half square are 0, 1 and 1, sum 2; an index that points at a wrong, distant corner
            // makes the sum larger.
            ASSERT_LE(std::fabs(p1[0] - p0[0]) + std::fabs(p2[0] - p0[0]) + std::fabs(p2[0] - p1[0]), 2.0f);
        }
        triangles += section.m_indices.GetCount() / 3u;
    }
    EXPECT_EQ(2u * k_side * k_side, triangles);
}

// The sections of generated stages, pinned: every section's class, shadow
// flag, vertex records and indices, bit for bit. A small section size cuts
// each class into many cells, so many pieces are built side by side.
TEST(TrackRenderableNodeTest, SectionsOfGeneratedStagesArePinned)
{
    struct Case
    {
        unsigned int m_seed;
        float m_lengthMetres;
        unsigned int m_looped;
        float m_split;  // metres; 0: the default section size
        unsigned int m_digest;
    };
    const Case cases[] = {
        {1234, 1200.0f, 0, 0.0f, 0x193e5f6fu},
        {77, 1500.0f, 1, 0.0f, 0x6ad2e8f5u},
        {1234, 1200.0f, 0, 150.0f, 0xd0b7d161u},
    };
    // A copy of the shared settings, written back straight after BuildSections so that neither the
    // next case nor a later test sees the changed split.
    const TrackRenderableNode::Settings settings = TrackRenderableNode::ms_settings;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.m_seed << " split " << c.m_split);
        TrackGenParameters params = TrackGenTestStages::OpenStage(c.m_seed, c.m_lengthMetres);
        if (c.m_looped)
            params = TrackGenTestStages::LoopStage(c.m_seed, c.m_lengthMetres);
        TrackGen gen;
        ASSERT_EQ(TRACKGEN_OK, gen.GenerateTrackFromParameters(params, 0, TrackGenTunables()));
        NodeScope scope;
        TrackRenderableNode::ms_settings.m_fSplit = c.m_split;
        scope.m_node->BuildSections(gen, 0.0f);
        TrackRenderableNode::ms_settings = settings;
        // The 32-bit FNV-1a hash: each byte is XORed in first, then the value is multiplied by the
        // prime. The order of the bytes matters, so sections or vertices that merely change places
        // also change the digest.
        unsigned int h = 2166136261u;
        auto mix = [&h](const void* data, size_t bytes) {
            const unsigned char* p = static_cast<const unsigned char*>(data);
            for (size_t i = 0; i < bytes; ++i)
                h = (h ^ p[i]) * 16777619u;
        };
        const unsigned int count = scope.m_node->GetSectionCount();
        mix(&count, sizeof(count));
        for (unsigned int s = 0; s < count; ++s)
        {
            const TrackRenderableNode::Section& section = scope.m_node->GetSection(s);
            // The two counts are hashed ahead of the data, so moving a vertex or index from one
            // section to the next shows up even if the joined data stay the same.
            const unsigned int head[4] = {section.m_materialType, section.m_receivesShadow,
                                          section.m_vertices.GetCount(), section.m_indices.GetCount()};
            mix(head, sizeof(head));
            // Hashes the records as raw memory. A change to the size or field order of TrackVert
            // therefore changes the digests too, even when the sections are otherwise equal.
            mix(section.m_vertices.GetData(), section.m_vertices.GetCount() * sizeof(TrackVert));
            mix(section.m_indices.GetData(), section.m_indices.GetCount() * sizeof(unsigned int));
        }
        // Makes sure that the small split really cuts the stage into many pieces before its digest
        // means anything.
        EXPECT_GT(count, c.m_split > 0.0f ? 20u : 1u);
        EXPECT_EQ(c.m_digest, h) << std::hex << h;
    }
}

TEST(TrackRenderableNodeTest, UVsAreSnappedByWholeRepeatsOfTheFirstCorner)
{
    MeshFixture mesh;
    mesh.AddTriangle(0.0f, 0.0f, 1.0f, 0.0f);
    TrackGen::MeshLOD& lod = mesh.m_gen.m_meshLods[0];
    for (unsigned int i = 0; i < 3; ++i)
    {
        lod.m_vertices[i].m_fTrackU = 0.5f;
        lod.m_vertices[i].m_fTrackV = 123.25f + float(i);
        lod.m_vertices[i].m_fTerrainU = 1000.0f + float(i);
        lod.m_vertices[i].m_fTerrainV = -7.0f;
    }
    NodeScope scope;
    scope.m_node->BuildSections(mesh.m_gen, 0.0f);
    ASSERT_EQ(1u, scope.m_node->GetSectionCount());
    const TrackRenderableNode::Section& s = scope.m_node->GetSection(0);
    // A = detail scale 0.2: offsets floor(0.2 u) / 0.2; B = min(0.2, 0.02 x 0.5,
    // 0.1 x 0.25) = 0.01. The first copied corner is the third vertex.
    const TrackVert& first = s.m_vertices[s.m_indices[0]];
    EXPECT_FLOAT_EQ(0.5f, first.m_fTrackU);
    // Worked from the third vertex: 0.2 x 125.25 = 25.05, floor 25, and 25 / 0.2 = 125 is taken
    // off. For the terrain, 0.01 x 1002 gives 10 and so 1000, while 0.01 x -7 = -0.07 rounds down
    // to -1, which adds 100.
    EXPECT_FLOAT_EQ(125.25f - 125.0f, first.m_fTrackV);
    EXPECT_FLOAT_EQ(1002.0f - 1000.0f, first.m_fTerrainU);
    EXPECT_FLOAT_EQ(-7.0f + 100.0f, first.m_fTerrainV);
    const TrackVert& third = s.m_vertices[s.m_indices[2]];
    // One offset serves the whole triangle, so this corner becomes -1.75. An offset of its own
    // would be 120 and would tear the texture across the triangle.
    EXPECT_FLOAT_EQ(123.25f - 125.0f, third.m_fTrackV);
}

TEST(TrackRenderableNodeTest, GpuVertexTakesTheRockLayoutForRockClasses)
{
    // The blends are chosen so that both layouts give 0.25 in the fourth position value: the road
    // layout takes the terrain blend, the rock layout 1 - 0.75. The differing UV pairs tell the
    // layouts apart.
    TrackVert v = Vert(1, 2, 3, 0.25f, 0.75f);
    v.m_fRoadChangeBlend = 0.5f;
    v.m_fTrackU = 10;
    v.m_fTrackV = 11;
    v.m_fTerrainU = 20;
    v.m_fTerrainV = 21;
    const TrackRenderablePrimitive::GpuVert road = TrackRenderablePrimitive::ToGpu(v, 0);
    const TrackRenderablePrimitive::GpuVert rock = TrackRenderablePrimitive::ToGpu(v, 1);
    EXPECT_EQ(0.25f, road.m_afPosition[3]);
    EXPECT_EQ(0.25f, rock.m_afPosition[3]) << "1 - rock blend";
    EXPECT_EQ(0.5f, road.m_afNormal[3]);
    EXPECT_EQ(10.0f, road.m_afUV[0]);
    EXPECT_EQ(20.0f, rock.m_afUV[0]);
    EXPECT_EQ(21.0f, rock.m_afUV[1]);
    EXPECT_EQ(20.0f, road.m_afUV[2]);
    EXPECT_EQ(3.0f, rock.m_afPosition[2]);
}

TEST(TrackRenderableNodeTest, ShaderPassFollowsQualityLightsShadowAndCubeMaps)
{
    // The expected numbers add up: 1 for a spot light, 2 for no specular, 4 for medium or 6 for
    // low quality, and 8 for shadows. Medium, spot and shadowed is 8 + 4 + 1 = 13.
    struct Case
    {
        const char* what;
        unsigned int type, quality;
        float shadow;
        unsigned int cube, lights, anySpecular, expected;
    } cases[] = {
        {"low quality", 0, 0, 0.0f, 0, 1, 0, 6},
        {"low quality shadowed", 0, 0, 50.0f, 0, 1, 0, 14},
        {"cube map at high quality: med, never shadowed or spot", 1, 2, 50.0f, 1, 2, 1, 4},
        {"road without specular", 1, 2, 0.0f, 0, 1, 0, 2},
        {"blend without specular", 2, 2, 0.0f, 0, 1, 0, 2},
        {"road with specular", 1, 2, 0.0f, 0, 1, 1, 0},
        {"terrain ignores specular", 0, 2, 0.0f, 0, 1, 1, 2},
        {"two lights: spot", 1, 2, 0.0f, 0, 2, 1, 1},
        {"three lights: plain", 1, 2, 0.0f, 0, 3, 1, 0},
        {"medium, spot, shadowed", 4, 1, 10.0f, 0, 2, 0, 13},
        {"negative shadow distance: unshadowed", 5, 2, -1.0f, 0, 1, 0, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.expected,
                  TrackRenderableNode::GetShaderPass(c.type, c.quality, c.shadow, c.cube, c.lights, c.anySpecular));
    }
    EXPECT_STREQ("trackshaderrunoff", TrackRenderableNode::GetFamilyName(5));
    // 15 is 8 + 6 + 1: shadowed, low quality and spot.
    EXPECT_STREQ("shadow_spot_dir_low", TrackRenderableNode::GetVariantName(15));
}

TEST(TrackRenderableNodeTest, AnyRoadSpecularRaisesAllFourAboveZero)
{
    NodeScope scope;
    EXPECT_EQ(0u, scope.m_node->GetAnySpecular());
    EXPECT_EQ(KeVector4(0, 0, 0, 0), scope.m_node->GetSpecularConst(0));
    Track track;
    track.m_roadStyle1.m_fSpecularMul = 0.5f;
    track.m_roadStyle1.m_fSpecularPower = 24.0f;
    scope.m_node->Create(nullptr, &track, 0.0f);
    EXPECT_EQ(1u, scope.m_node->GetAnySpecular());
    EXPECT_EQ(KeVector4(0.5f, 0.5f, 0.5f, 24.0f), scope.m_node->GetSpecularConst(0));
    // The second style has no specular of its own, yet it gets 0.0001 in each component as soon as
    // the first style has some.
    EXPECT_EQ(KeVector4(0.0001f, 0.0001f, 0.0001f, 0.0001f), scope.m_node->GetSpecularConst(1));
    // Rock classes scale their road slots by the steep scale; others by 1 and
    // the road texture's aspect (1 without one).
    EXPECT_EQ(KeVector4(0.2f, 0.2f, 0.1f, 0.1f), scope.m_node->GetUVScales(4));
    EXPECT_EQ(KeVector4(0.2f, 0.2f, 1.0f, 1.0f), scope.m_node->GetUVScales(1));
}
