/*
 * Tests how water quads are cut from the ground, which triangles a water level selects, and the
 * vertices, constants and shader the water is drawn with. DivideFixture turns a few flat triangles
 * into the collision divide that BuildQuads compares with a grid laid over a box. The functions
 * under test are static, so no water node or renderer is set up. The split and the constants come
 * from shared static settings, which is why the test that changes them puts them back.
 */
#include "game/track/TrackWaterNode.h"

#include "game/track/TrackRenderableNode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
// A divide of one or more flat triangles (x, z corners given) at height 0.
struct DivideFixture
{
    // Each triangle gets three vertices of its own, even where corners coincide. The base index is
    // the vertex count before the push, so the second triangle uses 3, 4 and 5.
    void AddTriangle(float x0, float z0, float x1, float z1, float x2, float z2)
    {
        const unsigned int base = (unsigned int)m_positions.size();
        m_positions.push_back(KeVector4(x0, 0.0f, z0, 0.0f));
        m_positions.push_back(KeVector4(x1, 0.0f, z1, 0.0f));
        m_positions.push_back(KeVector4(x2, 0.0f, z2, 0.0f));
        KeCollisionMeshDivide::Tri tri;
        tri.m_v[0] = base;
        tri.m_v[1] = base + 1;
        tri.m_v[2] = base + 2;
        tri.m_user = 0;
        m_tris.push_back(tri);
    }
    // Builds the divide anew from all triangles added so far. The returned reference is to the
    // fixture's own member, so it follows later calls and must not outlive the fixture.
    const KeCollisionMeshDivide& Divide(float split)
    {
        m_divide.Create(m_tris.data(), (uint32_t)m_tris.size(), m_positions.data(), split, 100000.0f, split);
        return m_divide;
    }
    std::vector<KeVector4> m_positions;
    std::vector<KeCollisionMeshDivide::Tri> m_tris;
    KeCollisionMeshDivide m_divide;
};

// The box runs from -10 to 10 in height, so the fixture's ground at height 0 lies inside it.
KeAABB_MinMax Box(float x0, float z0, float x1, float z1)
{
    KeAABB_MinMax box;
    box.min = KeVector4(x0, -10.0f, z0, 0.0f);
    box.max = KeVector4(x1, 10.0f, z1, 0.0f);
    return box;
}
}  // namespace

TEST(TrackWaterNodeTest, QuadsCoverTheGridCellsTheGroundReachesDownInto)
{
    DivideFixture f;
    // The two triangles share the diagonal from (0, 0) to (1200, 900) and together fill the whole
    // box, so no cell may be left out.
    f.AddTriangle(0.0f, 0.0f, 1200.0f, 0.0f, 1200.0f, 900.0f);
    f.AddTriangle(0.0f, 0.0f, 1200.0f, 900.0f, 0.0f, 900.0f);
    KeCoreArray<TrackWaterNode::WaterQuad> quads;
    TrackWaterNode::BuildQuads(Box(0, 0, 1200, 900), f.Divide(500.0f), 500.0f, 3.5f, quads);
    // 1200 x 900 m at most 500 m a cell: 3 x 2 cells of 400 x 450 m, column by column.
    ASSERT_EQ(6u, quads.GetCount());
    // With two cells to a column, i / 2 is the column and i % 2 the row: quad 3 starts at x = 400,
    // z = 450.
    for (unsigned int i = 0; i < 6; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(400.0f * float(i / 2), quads[i].m_min.x);
        EXPECT_FLOAT_EQ(450.0f * float(i % 2), quads[i].m_min.z);
        EXPECT_FLOAT_EQ(400.0f, quads[i].m_max.x - quads[i].m_min.x);
        EXPECT_FLOAT_EQ(450.0f, quads[i].m_max.z - quads[i].m_min.z);
        // The quad is flat, with both its heights at the water level passed in.
        EXPECT_EQ(3.5f, quads[i].m_min.y);
        EXPECT_EQ(3.5f, quads[i].m_max.y);
    }

    // A small patch: one quad, in the cell it lies in.
    DivideFixture g;
    // The patch spans x 850 to 900 and z 500 to 550, inside the cell that starts at x = 800, z =
    // 450.
    g.AddTriangle(850.0f, 500.0f, 900.0f, 500.0f, 900.0f, 550.0f);
    // The array still holds the six quads from before, so a count of 1 also shows that BuildQuads
    // replaces its contents.
    TrackWaterNode::BuildQuads(Box(0, 0, 1200, 900), g.Divide(500.0f), 500.0f, 1.0f, quads);
    ASSERT_EQ(1u, quads.GetCount());
    EXPECT_FLOAT_EQ(800.0f, quads[0].m_min.x);
    EXPECT_FLOAT_EQ(450.0f, quads[0].m_min.z);

    // A grid that only touches the divide's box gets no quad.
    const float edge = g.m_divide.GetCell(0).m_max.x;
    // The box starts exactly where the divide's cell ends, an overlap of zero width. Moving it
    // back by one metre, as the next call does, is enough for a quad.
    TrackWaterNode::BuildQuads(Box(edge, 0, edge + 1000.0f, 900), g.m_divide, 500.0f, 1.0f, quads);
    EXPECT_EQ(0u, quads.GetCount());
    TrackWaterNode::BuildQuads(Box(edge - 1.0f, 0, edge + 1000.0f, 900), g.m_divide, 500.0f, 1.0f, quads);
    EXPECT_EQ(1u, quads.GetCount());
}

TEST(TrackWaterNodeTest, ALevelOfZeroSelectsNothingAndASplitOfZeroFallsBack)
{
    // Two triangles, one under a level of 2 and one above it.
    KeCoreArray<TrackVert> vertices;
    // The first three vertices lie at height 0 and the last three at 5. The running count serves
    // as x, so the vertices of a triangle differ.
    for (float y : {0.0f, 0.0f, 0.0f, 5.0f, 5.0f, 5.0f})
    {
        TrackVert v = {};
        v.m_afPosition[0] = float(vertices.GetCount());
        v.m_afPosition[1] = y;
        vertices.Add(v);
    }
    KeCoreArray<unsigned int> indices;
    for (unsigned int i = 0; i < 6; ++i)
        indices.Add(i);
    KeCoreArray<KeCollisionMeshDivide::Tri> tris;
    TrackRenderableNode::GetTris(tris, TrackMaterialType::MAT_ALL, vertices, indices, 2, 2.0f, 0);
    EXPECT_EQ(1u, tris.GetCount()) << "only the triangle reaching down to the water";
    // Cleared so that the next count covers the second call alone.
    tris.RemoveAll();
    // The lower triangle lies exactly at 0 and still is not selected.
    TrackRenderableNode::GetTris(tris, TrackMaterialType::MAT_ALL, vertices, indices, 2, 0.0f, 0);
    EXPECT_EQ(0u, tris.GetCount()) << "no water at a level of exactly 0";

    // The settings are shared by the whole process and the constants test expects the defaults.
    // The EXPECT checks do not leave the function on failure, so the restore at the end is
    // reached.
    const TrackWaterNode::Settings saved = TrackWaterNode::ms_settings;
    TrackWaterNode::ms_settings.m_fSplit = 0.0f;
    // A split of 0 is answered with 500, while 250 comes back unchanged.
    EXPECT_EQ(500.0f, TrackWaterNode::GetSplit());
    TrackWaterNode::ms_settings.m_fSplit = 250.0f;
    EXPECT_EQ(250.0f, TrackWaterNode::GetSplit());
    TrackWaterNode::ms_settings = saved;
}

TEST(TrackWaterNodeTest, QuadVerticesIndicesAndConstants)
{
    TrackWaterPrimitive::Vert v[4];
    TrackWaterPrimitive::BuildQuad(Box(10, 20, 30, 40), v);
    // One row per corner: x, z, u, v. The corners go round the box, so neighbouring rows differ in
    // one coordinate.
    const float expected[4][4] = {{10, 20, 0, 0}, {30, 20, 1, 0}, {30, 40, 1, 1}, {10, 40, 0, 1}};
    for (unsigned int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(expected[i][0], v[i].m_afPosition[0]);
        EXPECT_EQ(-10.0f, v[i].m_afPosition[1]) << "at the box's minimum y";
        EXPECT_EQ(expected[i][1], v[i].m_afPosition[2]);
        EXPECT_EQ(1.0f, v[i].m_afPosition[3]);
        EXPECT_EQ(expected[i][2], v[i].m_afUV[0]);
        EXPECT_EQ(expected[i][3], v[i].m_afUV[1]);
    }
    // Two triangles that share the edge between corners 0 and 2.
    const unsigned short indices[6] = {0, 1, 2, 2, 3, 0};
    for (unsigned int i = 0; i < 6; ++i)
        EXPECT_EQ(indices[i], TrackWaterPrimitive::k_INDICES[i]);
    EXPECT_EQ(1 << 30, TrackWaterNode::k_SORT_PRIORITY);

    // Defaults: speeds 0.005 and 0.0025, scales 5 and 2; after 10 s.
    KeVector4 offset, scale, reflectivity, lodBias;
    // Each offset is time times speed times scale: 10 x 0.005 x 5 = 0.25 for the first pair and 10
    // x 0.0025 x 2 = 0.05 for the second.
    TrackWaterNode::GetConstants(10.0f, offset, scale, reflectivity, lodBias);
    EXPECT_FLOAT_EQ(0.25f, offset.x);
    EXPECT_FLOAT_EQ(0.25f, offset.y);
    EXPECT_FLOAT_EQ(0.05f, offset.z);
    EXPECT_FLOAT_EQ(0.05f, offset.w);
    EXPECT_EQ(KeVector4(5.0f, 5.0f, 2.0f, 2.0f).x, scale.x);
    EXPECT_EQ(2.0f, scale.w);
    EXPECT_FLOAT_EQ(0.7f, reflectivity.x);
    EXPECT_FLOAT_EQ(0.3f, reflectivity.y);
    EXPECT_FLOAT_EQ(0.3f, reflectivity.z);
    EXPECT_FLOAT_EQ(3.0f, reflectivity.w);
    EXPECT_FLOAT_EQ(-2.0f, lodBias.x);
}

// Each detail level draws the water with its own program: the full one at
// high detail, the ones without specular below it.
TEST(TrackWaterNodeTest, DetailLevelsChooseTheirPass)
{
    const struct
    {
        unsigned int m_quality;
        const char* m_shader;
    } cases[] = {{2, "watershaderdir.shader"}, {1, "watershaderdirnospec.shader"}, {0, "watershaderdirlow.shader"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_quality);
        const unsigned int pass = TrackWaterNode::GetShaderPass(c.m_quality);
        // Fatal, because the pass is used as an index into the shader table on the next line.
        ASSERT_LT(pass, TrackWaterNode::k_PASS_COUNT);
        EXPECT_STREQ(c.m_shader, TrackWaterNode::k_SHADERS[pass]);
    }
}
