/*
 * Checks the debug shape functions by the geometry they leave behind: how many packets, of which
 * type and size, and which vertices and indices. The fixture holds one primitive at a time, and a
 * test calls Create again to start from an empty buffer, since the positions it checks count from
 * the start of the buffer. Nothing here swaps the two halves, so the helpers keep reading the half
 * the shapes were written to. The tests go from packet sizes to placement, index bases, quad
 * corners and finally a buffer that runs full.
 */
#include "engine/render/KeRenderDebugPrimitive.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/core/KeCoreColourStatic.h"
#include "engine/core/KeMatrix4.h"
#include "engine/render/KeRenderContext.h"
#include "engine/render/KeRenderMaterial.h"
#include "engine/render/KeRenderRuntimePrimitive.h"
#include "engine/render/KeRenderRuntimePrimitivePacketInternal.h"

#include <gtest/gtest.h>

#include <functional>

// Shapes are written into a runtime primitive driven by hand on a bare render
// context (client-memory halves, no GL), then read back from its write half.
namespace
{
typedef KeRenderDebugPrimitive::Colour Colour;
const Colour k_white = KeCoreColourStatic<Colour>::WHITE;

class KeRenderDebugPrimitiveTest : public ::testing::Test
{
protected:
    void SetUp() override { Create(1000); }
    void TearDown() override { KeCoreAllocator::Delete(m_primitive); }

    // Replaces the primitive with an empty one of the given capacity. The first call comes from
    // SetUp, while m_primitive is still null. References obtained from Pool, Packet or Vertex
    // before the call are dangling after it.
    void Create(unsigned int capacity)
    {
        KeCoreAllocator::Delete(m_primitive);
        m_primitive = KeCoreAllocator::New<KeRenderRuntimePrimitive>();
        KeRenderRuntimePrimitiveCreationParams params;
        params.m_capacity = capacity;
        m_primitive->RenderThreadCreate(m_context, &params);
    }
    const KeRenderRuntimePrimitivePool& Pool() const { return m_primitive->GetPool(m_primitive->GetWriteIndex()); }
    const KeRenderRuntimePrimitivePacketInternal& Packet(unsigned int i) const { return *Pool().GetPrim(i); }
    // Counts from the start of the write half, not from a packet's first vertex, and checks no
    // bounds: the test must know that enough vertices were written.
    const KeRenderRuntimeVertexPosCol& Vertex(unsigned int i) const
    {
        return m_primitive->GetStream(m_primitive->GetWriteIndex()).GetVertexWriteBase()[i];
    }
    uint16_t Index(unsigned int i) const
    {
        return m_primitive->GetStream(m_primitive->GetWriteIndex()).GetIndexWriteBase()[i];
    }
    unsigned int VerticesWritten() const
    {
        return m_primitive->GetStream(m_primitive->GetWriteIndex()).GetVertexCount();
    }

    KeRenderContext m_context;
    KeRenderRuntimePrimitive* m_primitive = nullptr;
    KeRenderDebugPrimitive::Material m_material;
};

// The coordinates come out of matrix and trigonometric arithmetic and get a tolerance, while w has
// to be exactly 1.
void ExpectPosition(const KeRenderRuntimeVertexPosCol& vertex, float x, float y, float z)
{
    EXPECT_NEAR(vertex.m_x, x, 1e-5f);
    EXPECT_NEAR(vertex.m_y, y, 1e-5f);
    EXPECT_NEAR(vertex.m_z, z, 1e-5f);
    EXPECT_EQ(vertex.m_w, 1.0f);
}
} // namespace

TEST_F(KeRenderDebugPrimitiveTest, EachShapeIsOneBatchOfItsTypeAndSize)
{
    const KeVector4 a(0, 0, 0, 1), b(1, 0, 0, 1), c(0, 1, 0, 1);
    const KeVector4 points[6] = {a, b, b, c, c, a};
    const KeMatrix4& m = KeMatrix4Identity;
    struct Case
    {
        const char* m_name;
        // The lambdas capture the points and the matrix by reference, so the table must not
        // outlive the locals above.
        std::function<void(KeRenderRuntimePrimitive*, const KeRenderDebugPrimitive::Material&)> m_draw;
        // Zero means the shape must be refused or empty; the three fields after it are then not
        // checked.
        unsigned int m_packets;
        eKeRenderPrimitiveType m_type;
        // A box is 6 faces of 2 triangles, so 36 indices over 8 shared corners. A circle has 32
        // vertices and one more index to close the strip. A cone of 3 has an apex and 3 ring
        // vertices, with the first ring vertex repeated: 5 indices over 4 vertices. The 18 and 17
        // of the arrows thus mean 16 segments. A cylinder takes 3 lines per segment, so 5 segments
        // give 30 indices over 10 vertices.
        unsigned int m_indices;
        unsigned int m_vertices;
    };
    // The huge counts probe 32-bit arithmetic. Doubling 0x80000001 lines wraps to 2 vertices, so
    // exactly one line is drawn and the six points are not overrun. For the cylinder, 6 indices
    // times 0x80000000 segments would wrap to 0, and the shape must be refused instead.
    const Case cases[] = {
        {"line", [&](auto* p, auto& mat) { KeRenderDebugPrimitive::Line3D(p, a, b, k_white, k_white, mat); }, 1,
         eKeRenderPrimitiveType_Lines, 2, 2},
        {"three lines",
         [&](auto* p, auto& mat) { KeRenderDebugPrimitive::LineList3D(p, points, 3, k_white, k_white, mat); }, 1,
         eKeRenderPrimitiveType_Lines, 6, 6},
        {"no lines",
         [&](auto* p, auto& mat) { KeRenderDebugPrimitive::LineList3D(p, points, 0, k_white, k_white, mat); }, 0,
         eKeRenderPrimitiveType_Lines, 0, 0},
        {"line count's top bit is not read",
         [&](auto* p, auto& mat) { KeRenderDebugPrimitive::LineList3D(p, points, 0x80000001u, k_white, k_white, mat); },
         1, eKeRenderPrimitiveType_Lines, 2, 2},
        {"triangle", [&](auto* p, auto& mat) { KeRenderDebugPrimitive::Tri3D(p, a, b, c, k_white, mat); }, 1,
         eKeRenderPrimitiveType_Triangles, 3, 3},
        {"box", [&](auto* p, auto& mat) { KeRenderDebugPrimitive::Box3D(p, m, KeVector4(1, 1, 1, 0), k_white, mat); },
         1, eKeRenderPrimitiveType_Triangles, 36, 8},
        {"ellipse", [&](auto* p, auto& mat) { KeRenderDebugPrimitive::Ellipse3D(p, m, 1, 2, k_white, mat); }, 1,
         eKeRenderPrimitiveType_LineStrip, 33, 32},
        {"sphere", [&](auto* p, auto& mat) { KeRenderDebugPrimitive::Sphere3D(p, m, 1, mat); }, 3,
         eKeRenderPrimitiveType_LineStrip, 33, 32},
        {"cone of 3", [&](auto* p, auto& mat) { KeRenderDebugPrimitive::Cone3D(p, m, 1, 1, 1, 1, k_white, 3, mat); }, 1,
         eKeRenderPrimitiveType_TriangleFan, 5, 4},
        {"cone of 2", [&](auto* p, auto& mat) { KeRenderDebugPrimitive::Cone3D(p, m, 1, 1, 1, 1, k_white, 2, mat); }, 0,
         eKeRenderPrimitiveType_TriangleFan, 0, 0},
        {"cylinder of 5",
         [&](auto* p, auto& mat) { KeRenderDebugPrimitive::Cylinder3D(p, m, 1, 1, 1, k_white, mat, 5); }, 1,
         eKeRenderPrimitiveType_Lines, 30, 10},
        {"cylinder of 2",
         [&](auto* p, auto& mat) { KeRenderDebugPrimitive::Cylinder3D(p, m, 1, 1, 1, k_white, mat, 2); }, 0,
         eKeRenderPrimitiveType_Lines, 0, 0},
        {"cylinder too big to count",
         [&](auto* p, auto& mat) { KeRenderDebugPrimitive::Cylinder3D(p, m, 1, 1, 1, k_white, mat, 0x80000000u); }, 0,
         eKeRenderPrimitiveType_Lines, 0, 0},
        {"axes", [&](auto* p, auto& mat) { KeRenderDebugPrimitive::Matrix3D(p, m, 1, mat, 0); }, 1,
         eKeRenderPrimitiveType_Lines, 6, 6},
        {"axes with arrows", [&](auto* p, auto& mat) { KeRenderDebugPrimitive::Matrix3D(p, m, 1, mat, 1); }, 6,
         eKeRenderPrimitiveType_TriangleFan, 18, 17},
        {"outline", [&](auto* p, auto& mat) { KeRenderDebugPrimitive::QuadLine(p, 0, 0, 2, 1, k_white, mat); }, 1,
         eKeRenderPrimitiveType_Lines, 8, 8},
        {"screen quad", [&](auto* p, auto& mat) { KeRenderDebugPrimitive::Quad(p, 0, 0, 2, 1, k_white, mat, nullptr); },
         1, eKeRenderPrimitiveType_Triangles, 6, 6},
        {"placed quad", [&](auto* p, auto& mat) { KeRenderDebugPrimitive::Quad(p, m, 1, 1, k_white, mat, nullptr, 1); },
         1, eKeRenderPrimitiveType_Triangles, 6, 6},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_name);
        // A new primitive for each case keeps a shape from joining the packet of the one before
        // it, which would spoil the counts.
        Create(1000);
        c.m_draw(m_primitive, m_material);
        ASSERT_EQ(Pool().GetUsedCount(), c.m_packets);
        // Also keeps m_packets - 1 below from wrapping round to a huge index.
        if (!c.m_packets)
            continue;
        // The last batch decides type and size (the arrows' last cone, the sphere's last circle).
        const KeRenderRuntimePrimitivePacketInternal& last = Packet(c.m_packets - 1);
        EXPECT_EQ(last.m_type, c.m_type);
        EXPECT_EQ(last.m_indexCount, c.m_indices);
        EXPECT_EQ(last.m_vertexCount, c.m_vertices);
    }
}

TEST_F(KeRenderDebugPrimitiveTest, ShapesLandWhereTheirMatrixPutsThem)
{
    // Box with half-extents (1, 2, 3) under the identity: corner 2 is (+, -, +).
    KeRenderDebugPrimitive::Box3D(m_primitive, KeMatrix4Identity, KeVector4(1, 2, 3, 0), k_white, m_material);
    ExpectPosition(Vertex(2), 1, -2, 3);
    // Corner 4 lies diagonally opposite corner 2, so the two together check both signs on each
    // axis.
    ExpectPosition(Vertex(4), -1, 2, -3);
    EXPECT_EQ(Index(6), 4u); // third triangle (4, 5, 6)

    // Ellipse under a translation: radius r2 along X at angle 0, r1 along Z a quarter turn on.
    Create(1000);
    const KeMatrix4 moved = KeMatrix4::Translation({10, 20, 30, 1});
    KeRenderDebugPrimitive::Ellipse3D(m_primitive, moved, 1.0f, 2.0f, k_white, m_material);
    ExpectPosition(Vertex(0), 12, 20, 30);
    // Eight of 32 steps are a quarter turn, so the offset is r1 = 1 along Z, added to the
    // translation's 30.
    ExpectPosition(Vertex(8), 10, 20, 31);
    EXPECT_EQ(Index(32), Index(0)) << "the strip closes on its first vertex";

    // The sphere's second and third circles lie in the X-Y and Y-Z planes.
    Create(1000);
    KeRenderDebugPrimitive::Sphere3D(m_primitive, KeMatrix4Identity, 2.0f, m_material);
    // Each circle has its own 32 vertices, so the second starts at vertex 32 and the third at 64.
    ASSERT_EQ(Pool().GetUsedCount(), 3u);
    EXPECT_EQ(Vertex(0).m_colour, KeCoreColourStatic<Colour>::GREEN);
    // A quarter turn into the second circle: with radius 2 it has gone down the Y axis.
    ExpectPosition(Vertex(32 + 8), 0, -2, 0);
    EXPECT_EQ(Vertex(32).m_colour, KeCoreColourStatic<Colour>::BLUE);
    ExpectPosition(Vertex(64), 0, 0, 2);
    ExpectPosition(Vertex(64 + 8), 0, -2, 0);
    EXPECT_EQ(Vertex(64).m_colour, KeCoreColourStatic<Colour>::RED);
}

TEST_F(KeRenderDebugPrimitiveTest, IndicesCountFromTheBatchBaseVertex)
{
    // A first line puts two vertices in front, so the list that joins its packet
    // starts at base vertex 2.
    const KeVector4 p(0, 0, 0, 1), q(1, 1, 1, 1);
    KeRenderDebugPrimitive::Line3D(m_primitive, p, q, k_white, k_white, m_material);
    const KeVector4 points[6] = {p, q, q, p, p, q};
    KeRenderDebugPrimitive::LineList3D(m_primitive, points, 3, k_white, k_white, m_material);
    // The line and the list have the same type and material, so they share one packet.
    ASSERT_EQ(Pool().GetUsedCount(), 1u);
    // The list's indices follow the line's two and must run from 2 to 7. Counted from 0 they would
    // draw the first line's vertices again.
    for (unsigned int i = 0; i < 6; ++i)
        EXPECT_EQ(Index(2 + i), 2u + i);

    // A 3-segment cone: apex, three ring vertices, then the ring's first again.
    Create(1000);
    KeRenderDebugPrimitive::Cone3D(m_primitive, KeMatrix4Identity, 5.0f, 1.0f, 1.0f, 2, k_white, 3, m_material);
    ExpectPosition(Vertex(0), 0, 0, 5);
    // The ring starts on the X axis in the plane z = 0, while the apex stands at the height of 5.
    ExpectPosition(Vertex(1), 1, 0, 0);
    const uint16_t fan[5] = {0, 1, 2, 3, 1};
    for (unsigned int i = 0; i < 5; ++i)
        EXPECT_EQ(Index(i), fan[i]);

    // The cylinder's last segment joins its first.
    Create(1000);
    KeRenderDebugPrimitive::Cylinder3D(m_primitive, KeMatrix4Identity, 1.0f, 2.0f, 1, k_white, m_material, 4);
    // Vertices come in pairs, the lower end at the even number and the upper one at the odd
    // number, here at y = -2 and y = 2.
    ExpectPosition(Vertex(0), 1, -2, 0);
    ExpectPosition(Vertex(1), 1, 2, 0);
    // Segment 3 starts at index 3 * 6 = 18 and owns vertices 6 and 7. Its lines are the upright
    // 6-7, the lower edge 6-0 and the upper edge 7-1; without the wrap the edges would lead to
    // vertices 8 and 9, which do not exist.
    const uint16_t lastSegment[6] = {6, 7, 6, 0, 7, 1};
    for (unsigned int i = 0; i < 6; ++i)
        EXPECT_EQ(Index(18 + i), lastSegment[i]);
}

TEST_F(KeRenderDebugPrimitiveTest, QuadCornersTakeTheirUvsInStripOrder)
{
    KeRenderDebugPrimitive::Quad(m_primitive, 10.0f, 20.0f, 4.0f, 2.0f, k_white, m_material, nullptr);
    // Vertices: first, second, third, third, second, fourth.
    ExpectPosition(Vertex(0), 10, 20, 0);
    // The fourth corner is the first plus the size: 10 + 4 and 20 + 2. Without given UVs the
    // corners span 0 to 1.
    ExpectPosition(Vertex(5), 14, 22, 0);
    ExpectPosition(Vertex(3), 10, 22, 0);
    EXPECT_EQ(Vertex(0).m_u, 0.0f);
    EXPECT_EQ(Vertex(0).m_v, 0.0f);
    EXPECT_EQ(Vertex(5).m_u, 1.0f);
    EXPECT_EQ(Vertex(5).m_v, 1.0f);

    Create(1000);
    // One u, v pair per corner in the order first, second, third, fourth, so the second corner
    // takes 0.75, 0.25 and the fourth 0.75, 0.5.
    const float uvs[8] = {0.5f, 0.25f, 0.75f, 0.25f, 0.5f, 0.5f, 0.75f, 0.5f};
    const Colour colours[4] = {KeCoreColourStatic<Colour>::RED, KeCoreColourStatic<Colour>::GREEN,
                               KeCoreColourStatic<Colour>::BLUE, KeCoreColourStatic<Colour>::WHITE};
    KeRenderDebugPrimitive::Quad(m_primitive, 0.0f, 0.0f, 1.0f, 1.0f, colours, m_material, uvs);
    // Vertex 4 repeats the second corner for the second triangle and must carry the same UV and
    // colour as vertex 1.
    EXPECT_EQ(Vertex(4).m_u, 0.75f); // second corner again
    EXPECT_EQ(Vertex(4).m_colour, KeCoreColourStatic<Colour>::GREEN);
    EXPECT_EQ(Vertex(5).m_v, 0.5f);
    EXPECT_EQ(Vertex(5).m_colour, KeCoreColourStatic<Colour>::WHITE);

    // Placed in the matrix's X-Z plane, the first corner is (-a, 0, b).
    Create(1000);
    KeRenderDebugPrimitive::Quad(m_primitive, KeMatrix4Identity, 2.0f, 3.0f, k_white, m_material, nullptr, 0);
    // The sizes act as half-extents here: 2 and 3 place the corners at x = -2 and 2, z = 3 and -3.
    ExpectPosition(Vertex(0), -2, 0, 3);
    ExpectPosition(Vertex(5), 2, 0, -3);
}

TEST_F(KeRenderDebugPrimitiveTest, AFullBufferCutsCompositeShapesBetweenBatches)
{
    // Room for one circle of 32 vertices, not two.
    Create(40);
    KeRenderDebugPrimitive::Sphere3D(m_primitive, KeMatrix4Identity, 1.0f, m_material);
    // Each circle is reserved as a batch of its own, so the first stays when the second finds no
    // room.
    EXPECT_EQ(Pool().GetUsedCount(), 1u);
    EXPECT_EQ(VerticesWritten(), 32u);
    // A batch that does not fit writes nothing at all.
    KeRenderDebugPrimitive::Box3D(m_primitive, KeMatrix4Identity, KeVector4(1, 1, 1, 0), k_white, m_material);
    // The box's 8 vertices would just fill the 40, but its 36 indices do not fit behind the
    // circle's 33. The unchanged vertex count shows that the vertices were not written ahead of a
    // failed index reservation.
    EXPECT_EQ(VerticesWritten(), 32u);
    // Nor into an uncreated primitive, nor a null one.
    KeRenderRuntimePrimitive uncreated;
    KeRenderDebugPrimitive::Box3D(&uncreated, KeMatrix4Identity, KeVector4(1, 1, 1, 0), k_white, m_material);
    EXPECT_EQ(uncreated.GetPool(uncreated.GetWriteIndex()).GetUsedCount(), 0u);
    // There is nothing to read back: the check is that the call returns.
    KeRenderDebugPrimitive::Box3D(nullptr, KeMatrix4Identity, KeVector4(1, 1, 1, 0), k_white, m_material);
}
