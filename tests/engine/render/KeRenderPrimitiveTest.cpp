/*
 * Checks that a packet of streams, layout and offsets becomes a primitive that draws its own mesh
 * and nothing else. The drawing tests fill locked streams, create the primitive through the
 * packet, begin a frame, bind the test program, render, and read back a pixel. The program has to
 * be bound before the render call, because these primitives bring no shader of their own. Other
 * tests cover draws that must be dropped, who holds references, a lost context, and streams that
 * live inside loaded resource data.
 */
#include "engine/render/KeRenderPrimitive.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/render/KeRenderManager.h"
#include "engine/render/KeRenderMaterial.h"
#include "engine/render/KeRenderPrimitivePacket.h"
#include "engine/render/KeRenderResourceRegistration.h"
#include "engine/resource/KeResourceChunkHeader.h"
#include "engine/resource/KeResourceChunkWriter.h"
#include "engine/resource/KeResourceDatabase.h"
#include "tests/engine/render/KeRenderGeometryTestSupport.h"
#include "tests/engine/render/KeRenderTestSupport.h"

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
using namespace KeRenderGeometryTest;

// One pixel as RenderThreadReadPixel returns it, in RGBA bytes; black is what a pixel reads when
// no draw has touched it.
const std::vector<uint8_t> k_green = {0, 255, 0, 255};
const std::vector<uint8_t> k_black = {0, 0, 0, 255};

// One way of drawing a green quad over the right half of the window (x 0..1 in
// clip space). Vertices before baseVertex and indices before startIndex are red
// junk that must never be drawn.
struct Scene
{
    const char* m_name;
    // Raw eKeRenderPrimitiveType value: the scenes use 2 for a triangle list, 3 for a strip and 4
    // for a fan.
    uint32_t m_type;
    // 0 puts the vertices in a static buffer, 1 in client memory; m_indexDynamic does the same for
    // indices.
    uint32_t m_vertexDynamic;
    // Otherwise 0 asks for 16-bit, 1 for 32-bit and 2 for 8-bit indices.
    int32_t m_indexType; // -1: no index stream
    uint32_t m_indexDynamic;
    // Also the number of junk vertices placed in front of the quad, just as m_startIndex is the
    // number of junk indices.
    uint32_t m_baseVertex;
    uint32_t m_startIndex;
    // Works as a switch: any nonzero value hands over the quad's full count, 4 or 6.
    uint32_t m_drawVertices; // vertex count handed to the primitive (0: draw nothing)
    std::vector<uint8_t> m_right;
    uint32_t m_materialDeclaration = 0; // the layout comes from the material, not the packet
};

// Returns the junk followed by the quad, ordered for the primitive type. Types other than list and
// fan get the strip order.
std::vector<KeRenderGeometryTestVertex> QuadVertices(uint32_t type, uint32_t junk)
{
    // Junk drawn by mistake (base vertex ignored) would paint the left half red.
    const KeRenderGeometryTestVertex red[4] = {Vertex(-1, -1, 255, 0, 0), Vertex(-1, 1, 255, 0, 0),
                                               Vertex(-0.1f, -1, 255, 0, 0), Vertex(-0.1f, 1, 255, 0, 0)};
    std::vector<KeRenderGeometryTestVertex> v;
    for (uint32_t i = 0; i < junk; ++i)
        v.push_back(red[i % 4]);
    const KeRenderGeometryTestVertex a = Vertex(0, -1, 0, 255, 0), b = Vertex(1, -1, 0, 255, 0),
                                     c = Vertex(0, 1, 0, 255, 0), d = Vertex(1, 1, 0, 255, 0);
    // A fan needs the corners in order around the edge. Given a, b, c, d it would make abc and
    // acd, which overlap on the left and leave the side between b and d uncovered.
    if (type == eKeRenderPrimitiveType_Triangles)
        v.insert(v.end(), {a, b, c, c, b, d});
    else if (type == eKeRenderPrimitiveType_TriangleFan)
        v.insert(v.end(), {a, b, d, c});
    else
        v.insert(v.end(), {a, b, c, d});
    return v;
}

// Builds the scene's streams and primitive through a packet, the way geometry
// owners do, draws it and reads the two halves back. Render thread.
void RenderThreadDrawScene(KeRenderContext& context, const Scene& s, std::vector<uint8_t>& outLeft,
                           std::vector<uint8_t>& outRight, KeCoreRefPtr<KeRenderPrimitive>* ioKeep = nullptr)
{
    KeRenderPrimitivePacket packet;
    packet.m_declaration = NewDeclaration(context);
    // A failed ASSERT leaves only this helper, not the calling test. The output vectors then keep
    // what the caller passed in, which is empty for a first draw, so the caller's pixel checks
    // fail too.
    ASSERT_TRUE(packet.m_declaration);
    const uint32_t stride = packet.m_declaration->RenderThreadGetStride(context, 0);
    // The copy below moves vertices.size() * stride bytes out of an array of this struct, so a
    // larger stride would read past its end.
    ASSERT_EQ(stride, sizeof(KeRenderGeometryTestVertex));

    const std::vector<KeRenderGeometryTestVertex> vertices = QuadVertices(s.m_type, s.m_baseVertex);
    // The quad without its junk: a strip with base vertex 2 has 6 vertices in the stream, and 6 -
    // 2 = 4 are to be drawn.
    const uint32_t quadVertices = uint32_t(vertices.size()) - s.m_baseVertex;
    ASSERT_EQ(packet.RenderThreadCreateVertexStream(context, stride, 0, uint32_t(vertices.size()), s.m_vertexDynamic),
              1u);
    KeRenderVertexStreamLock vertexLock;
    // The lock has to cover the whole stream, because the copy writes the junk vertices as well.
    ASSERT_EQ(packet.m_vertexStreams[0]->RenderThreadLock(context, 0, 0xFFFFFFFFu, vertexLock), 1u);
    std::memcpy(vertexLock.m_pData, vertices.data(), vertices.size() * stride);
    packet.m_vertexStreams[0]->RenderThreadUnlock(context, 0xFFFFFFFFu);

    uint32_t indexCount = 0;
    if (s.m_indexType >= 0)
    {
        // Each quad vertex is named once and in order, so there are as many real indices as quad
        // vertices.
        indexCount = quadVertices;
        const uint32_t total = s.m_startIndex + indexCount;
        ASSERT_EQ(packet.RenderThreadCreateIndexStream(context, eKeRenderIndexType(s.m_indexType), total,
                                                       s.m_indexDynamic),
                  1u);
        KeRenderIndexStreamLock indexLock;
        ASSERT_EQ(packet.m_indexStream->RenderThreadLock(context, 0, total, indexLock), 1u);
        // With start index 5 the stream holds five zeros and then 0, 1, 2, 3. The real indices
        // count from 0 and not from the first quad vertex, so the picture is right only if the
        // draw adds the base vertex.
        for (uint32_t i = 0; i < total; ++i)
        {
            // Junk indices name the first junk vertex; the real ones count up.
            const uint16_t index = uint16_t(i < s.m_startIndex ? 0u : i - s.m_startIndex);
            // The width is taken from the lock and not from the requested type, because a 32-bit
            // request is stored as 16 bits and then reports an element size of 2.
            if (indexLock.m_elementSize == 2)
                std::memcpy(indexLock.m_pData + 2 * i, &index, 2);
            else
                indexLock.m_pData[i] = uint8_t(index);
        }
        packet.m_indexStream->RenderThreadUnlock(context, 0xFFFFFFFFu);
    }
    packet.m_baseVertex = s.m_baseVertex;
    packet.m_startIndex = s.m_startIndex;
    if (s.m_materialDeclaration)
    {
        // A material without a shader sets no state, so the test program stays bound.
        packet.m_material = KeCoreAllocator::New<KeRenderMaterial>(static_cast<KeRenderShader*>(nullptr));
        ASSERT_TRUE(packet.m_material);
        packet.m_material->SetVertexDeclaration(packet.m_declaration.Get());
        // Cleared once the material has been given the layout, so that the primitive can find it
        // nowhere else.
        packet.m_declaration = nullptr;
    }

    KeCoreRefPtr<KeRenderPrimitive> primitive;
    // The counts leave out the junk. When the scene is to draw nothing, only the vertex count
    // becomes 0 and the index count stays, which shows that the vertex count alone stops an
    // indexed draw.
    ASSERT_EQ(packet.RenderThreadCreatePrimitive(context, eKeRenderPrimitiveType(s.m_type),
                                                 s.m_drawVertices ? quadVertices : 0u, indexCount, primitive),
              1u);
    RenderThreadBeginFrame(context);
    ASSERT_EQ(RenderThreadUseProgram(context), 1u);
    primitive->RenderThreadRender(context, 0);
    // In the 64 by 48 window these are the centres of the two halves, clip x -0.5 and 0.5. The red
    // junk spans -1 to -0.1, so it would cover the first one.
    outLeft = RenderThreadReadPixel(context, 16, 24);
    outRight = RenderThreadReadPixel(context, 48, 24);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    // The packet and the local pointer end with this function, so a caller that wants to draw
    // again has to hold a reference of its own.
    if (ioKeep)
        *ioKeep = primitive;
}
} // namespace

TEST(KeRenderPrimitiveTest, PacketsBuildPrimitivesThatDrawTheirStreams)
{
    KeRenderTestManagerScope scope(0);
    ASSERT_TRUE(scope.ok());
    KeRenderContext& context = scope.manager().GetContext();
    // Rows follow the field order of Scene. With base vertex 2 and start index 30, for example,
    // the streams hold 6 vertices and 34 indices, and only the last 4 of each may be used.
    const Scene scenes[] = {
        {"strip, static", 3, 0, -1, 0, 0, 0, 1, k_green},
        {"strip, client memory", 3, 1, -1, 0, 0, 0, 1, k_green},
        {"list of six, no indices", 2, 0, -1, 0, 0, 0, 1, k_green},
        {"strip, 16-bit buffer indices", 3, 0, 0, 0, 0, 0, 1, k_green},
        {"strip, 32-bit request stored 16-bit", 3, 0, 1, 0, 0, 0, 1, k_green},
        {"strip, 8-bit client-memory indices", 3, 1, 2, 1, 0, 0, 1, k_green},
        {"fan, 16-bit client-memory indices", 4, 1, 0, 1, 0, 0, 1, k_green},
        {"base vertex offsets a static stream", 3, 0, -1, 0, 2, 0, 1, k_green},
        {"base vertex offsets client memory", 3, 1, -1, 0, 3, 0, 1, k_green},
        {"start index 30 on a 16-bit buffer", 3, 0, 0, 0, 2, 30, 1, k_green},
        {"start index 5 on 8-bit client memory", 3, 1, 2, 1, 1, 5, 1, k_green},
        {"vertex count 0 draws nothing, even indexed", 3, 0, 0, 0, 0, 0, 0, k_black},
        {"declaration taken from the material", 3, 0, 0, 0, 1, 2, 1, k_green, 1},
    };
    for (const Scene& s : scenes)
    {
        SCOPED_TRACE(s.m_name);
        std::vector<uint8_t> left, right;
        RenderThreadDrawScene(context, s, left, right);
        EXPECT_EQ(right, s.m_right);
        EXPECT_EQ(left, k_black);
    }
}

TEST(KeRenderPrimitiveTest, FilledStreamsHoldTheMeshWhateverTheSourceIndexWidth)
{
    KeRenderTestManagerScope scope(0);
    ASSERT_TRUE(scope.ok());
    KeRenderContext& context = scope.manager().GetContext();
    const KeRenderGeometryTestVertex quad[4] = {Vertex(0, -1, 0, 255, 0), Vertex(1, -1, 0, 255, 0),
                                                Vertex(0, 1, 0, 255, 0), Vertex(1, 1, 0, 255, 0)};
    // Copied as raw bytes, the 32-bit indices would read 0, 0, 1, 0 in the
    // 16-bit stream: degenerate triangles that draw nothing.
    const unsigned short narrow[4] = {0, 1, 2, 3};
    const unsigned int wide[4] = {0, 1, 2, 3};
    struct Case
    {
        const char* m_name;
        uint32_t m_wide;
        uint32_t m_vertexCount;
        uint32_t m_indexCount;
        // The expected return value, which also decides whether there are streams to look at and
        // draw.
        uint32_t m_made;
    };
    const Case cases[] = {
        {"16-bit source", 0, 4, 4, 1},
        {"32-bit source stored in 16 bits", 1, 4, 4, 1},
        {"no vertices", 0, 0, 4, 0},
        {"no indices", 1, 4, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_name);
        KeRenderPrimitivePacket packet;
        packet.m_declaration = NewDeclaration(context);
        ASSERT_TRUE(packet.m_declaration);
        // The type of the index pointer tells the packet how wide the source is, so each width
        // needs a call of its own.
        const uint32_t made =
            c.m_wide ? packet.RenderThreadCreateFilledStreams(context, quad, sizeof(KeRenderGeometryTestVertex),
                                                              c.m_vertexCount, wide, c.m_indexCount)
                     : packet.RenderThreadCreateFilledStreams(context, quad, sizeof(KeRenderGeometryTestVertex),
                                                              c.m_vertexCount, narrow, c.m_indexCount);
        ASSERT_EQ(made, c.m_made);
        if (!made)
            continue;
        KeRenderIndexStreamLock indexLock;
        ASSERT_EQ(packet.m_indexStream->RenderThreadLock(context, 0, 4, indexLock), 1u);
        // Both sources must end up with 2-byte elements; the comparison after this reads four of
        // them, 8 bytes, against the narrow array.
        ASSERT_EQ(indexLock.m_elementSize, 2u);
        EXPECT_EQ(std::memcmp(indexLock.m_pData, narrow, sizeof(narrow)), 0);
        packet.m_indexStream->RenderThreadUnlock(context, 0);

        KeCoreRefPtr<KeRenderPrimitive> primitive;
        ASSERT_EQ(packet.RenderThreadCreatePrimitive(context, eKeRenderPrimitiveType_TriangleStrip, 4, 4, primitive),
                  1u);
        RenderThreadBeginFrame(context);
        ASSERT_EQ(RenderThreadUseProgram(context), 1u);
        primitive->RenderThreadRender(context, 0);
        EXPECT_EQ(RenderThreadReadPixel(context, 48, 24), k_green);
        EXPECT_EQ(RenderThreadReadPixel(context, 16, 24), k_black);
    }
}

TEST(KeRenderPrimitiveTest, DrawsThatWouldReadPastTheirStreamsAreDropped)
{
    KeRenderTestManagerScope scope(0);
    ASSERT_TRUE(scope.ok());
    KeRenderContext& context = scope.manager().GetContext();
    std::vector<uint8_t> left, right;
    KeCoreRefPtr<KeRenderPrimitive> primitive;
    // Draws the unchanged primitive first. Its green result shows that the streams are good, so a
    // black pixel later can only come from the altered numbers.
    RenderThreadDrawScene(context, {"client memory", 3, 1, 0, 1, 0, 0, 1, k_green}, left, right, &primitive);
    ASSERT_EQ(right, k_green);

    struct Case
    {
        const char* m_name;
        uint32_t m_baseVertex, m_startIndex, m_drawCount;
        // 1 makes the draw unindexed, so that m_drawCount is a number of vertices instead of
        // indices.
        uint32_t m_dropIndexStream;
    };
    // The streams hold 4 vertices and 4 indices. Start index 1 with 4 indices would need a fifth
    // one, base vertex 5 begins beyond the last vertex, and base vertex 1 with 4 vertices runs one
    // too far. The last count is so large that multiplying it by the stride would overflow 32
    // bits.
    const Case cases[] = {
        {"indices past the index stream", 0, 1, 4, 0},
        {"base vertex past the vertex stream", 5, 0, 4, 0},
        {"vertices past the vertex stream", 1, 0, 4, 1},
        {"far more vertices than the stream", 0, 0, 0x7FFFFFFF, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_name);
        KeRenderPrimitive copy;
        KeRenderPrimitivePacket packet;
        packet.m_type = primitive->m_type;
        packet.m_vertexCount = primitive->m_vertexCount;
        packet.m_indexCount = c.m_drawCount;
        // The streams and the layout are shared with the primitive that drew green; only the
        // counts and offsets differ.
        packet.m_vertexStreams[0] = primitive->m_vertexStreams[0];
        packet.m_declaration = primitive->m_declaration;
        if (!c.m_dropIndexStream)
            packet.m_indexStream = primitive->m_indexStream;
        // An unindexed draw takes its length from the vertex count, so the case's number goes
        // there. An indexed one keeps the true 4 vertices and is tested through m_indexCount.
        packet.m_vertexCount = c.m_dropIndexStream ? c.m_drawCount : 4u;
        packet.m_baseVertex = c.m_baseVertex;
        packet.m_startIndex = c.m_startIndex;
        copy.RenderThreadCreate(context, &packet);
        RenderThreadBeginFrame(context);
        ASSERT_EQ(RenderThreadUseProgram(context), 1u);
        copy.RenderThreadRender(context, 0);
        EXPECT_EQ(RenderThreadReadPixel(context, 48, 24), k_black);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
}

TEST(KeRenderPrimitiveTest, CreateCopiesTheRecordAndResetKeepsTheDeclaration)
{
    // A bare context is enough, since this test only compares records and counts references and
    // never draws.
    KeRenderContext context;
    KeRenderPrimitive fresh;
    EXPECT_EQ(fresh.m_type, uint32_t(eKeRenderPrimitiveType_Triangles));
    EXPECT_EQ(fresh.m_drawCount, 0u);

    KeRenderPrimitivePacket packet;
    packet.m_declaration = KeCoreAllocator::New<KeRenderVertexDeclaration>();
    // Slot 3 instead of 0 shows that a stream keeps its slot when the record is copied.
    packet.m_vertexStreams[3] = KeCoreAllocator::New<KeRenderVertexStream>();
    packet.m_indexStream = KeCoreAllocator::New<KeRenderIndexStream>();
    // The numbers all differ, so a field copied into the wrong place would show up.
    packet.m_baseVertex = 7;
    packet.m_word = 0x1234;
    packet.m_startIndex = 9;
    packet.m_vertexArray = 1;
    KeCoreRefPtr<KeRenderPrimitive> indexed;
    // 12 vertices and 20 indices, so that m_drawCount reveals which of the two was chosen.
    ASSERT_EQ(packet.RenderThreadCreatePrimitive(context, eKeRenderPrimitiveType_LineStrip, 12, 20, indexed), 1u);
    EXPECT_EQ(indexed->m_type, uint32_t(eKeRenderPrimitiveType_LineStrip));
    EXPECT_EQ(indexed->m_baseVertex, 7u);
    EXPECT_EQ(indexed->m_word, 0x1234u);
    EXPECT_EQ(indexed->m_vertexCount, 12u);
    EXPECT_EQ(indexed->m_startIndex, 9u);
    EXPECT_EQ(indexed->m_drawCount, 20u); // with an index stream: the index count
    EXPECT_EQ(indexed->m_vertexStreams[3], packet.m_vertexStreams[3]);
    EXPECT_EQ(indexed->m_vertexArrayObject.IsCreated(), 1u);
    // One reference is the packet's and one the primitive's.
    EXPECT_EQ(packet.m_indexStream->GetRefCount(), 2u);

    // Kept only to compare identity after the reset; it owns nothing.
    KeRenderVertexDeclaration* declaration = packet.m_declaration.Get();
    packet.Reset();
    EXPECT_EQ(packet.m_type, uint32_t(eKeRenderPrimitiveType_Triangles));
    // The values put in above are small and unsigned, so they cannot cancel out: the sum is 0 only
    // if every field was cleared.
    EXPECT_EQ(packet.m_baseVertex + packet.m_word + packet.m_vertexCount + packet.m_startIndex + packet.m_indexCount +
                  packet.m_vertexArray,
              0u);
    EXPECT_FALSE(packet.m_indexStream);
    EXPECT_FALSE(packet.m_vertexStreams[3]);
    EXPECT_FALSE(packet.m_material);
    // Because the layout survives a reset, the same packet can go on to build the next primitive,
    // as it does below.
    EXPECT_EQ(packet.m_declaration.Get(), declaration);
    // The primitive keeps what it took.
    EXPECT_EQ(indexed->m_indexStream->GetRefCount(), 1u);

    KeCoreRefPtr<KeRenderPrimitive> plain;
    ASSERT_EQ(packet.RenderThreadCreatePrimitive(context, eKeRenderPrimitiveType_Triangles, 6, 0, plain), 1u);
    EXPECT_EQ(plain->m_drawCount, 6u); // without an index stream: the vertex count
    EXPECT_EQ(plain->m_declaration.Get(), declaration);
    EXPECT_EQ(plain->m_vertexArrayObject.IsCreated(), 0u);
    EXPECT_EQ(packet.RenderThreadCreateVertexStream(context, 16, 8, 4, 1), 0u); // slot out of range
}

TEST(KeRenderPrimitiveTest, ThreadedDrawSurvivesAContextLoss)
{
    // GL work runs on the render thread here, so it is handed over as tasks, and this thread looks
    // at the results only after a Flush.
    KeRenderTestManagerScope scope(1);
    ASSERT_TRUE(scope.ok());
    KeRenderManager& manager = scope.manager();
    // Both threads use these fields without a lock. That works because the test touches them only
    // when no task is pending, after Flush has returned.
    struct Task
    {
        Scene m_scene;
        KeCoreRefPtr<KeRenderPrimitive> m_primitive;
        std::vector<uint8_t> m_left, m_right;
        void Build(KeRenderContext& context)
        {
            RenderThreadDrawScene(context, m_scene, m_left, m_right, &m_primitive);
        }
        void Draw(KeRenderContext& context)
        {
            RenderThreadBeginFrame(context);
            // Returning early leaves m_right as the test cleared it, so the comparison with green
            // fails.
            if (!RenderThreadUseProgram(context))
                return;
            m_primitive->RenderThreadRender(context, 0);
            m_left = RenderThreadReadPixel(context, 16, 24);
            m_right = RenderThreadReadPixel(context, 48, 24);
        }
        // Gives up the task's reference on the thread that drew with the primitive, instead of in
        // the destructor of the local task on the test's thread.
        void Drop(KeRenderContext&) { m_primitive = nullptr; }
    } task{{"strip, static indexed", 3, 0, 0, 0, 1, 3, 1, k_green}, nullptr, {}, {}};
    manager.AddTask(&task, &Task::Build);
    manager.Flush();
    EXPECT_EQ(task.m_right, k_green);

    // Static buffers go with the context and come back from the CPU copies.
    manager.OnResizeWindow(0, 0, 4);
    manager.Flush();
    // The primitive and its streams outlive the context; only their GL buffers are gone, which the
    // zero names show.
    ASSERT_TRUE(task.m_primitive);
    EXPECT_EQ(task.m_primitive->m_vertexStreams[0]->m_platform.m_name, 0u);
    EXPECT_EQ(task.m_primitive->m_indexStream->m_platform.m_name, 0u);
    ForgetProgram();
    // The same size as before, so the two sampled pixels still fall in the middle of each half.
    manager.OnResizeWindow(64, 48, 1);
    // Otherwise the green read before the loss could pass for the result of the second draw.
    task.m_right.clear();
    manager.AddTask(&task, &Task::Draw);
    manager.Flush();
    EXPECT_EQ(task.m_right, k_green);
    EXPECT_EQ(task.m_left, k_black);
    manager.AddTask(&task, &Task::Drop);
    manager.Flush();
    ForgetProgram();
}

TEST(KeRenderPrimitiveTest, StreamChunksLoadedThroughTheDatabaseDraw)
{
    KeRenderTestManagerScope scope(0);
    ASSERT_TRUE(scope.ok());
    KeRenderManager& manager = scope.manager();
    KeRenderContext& context = manager.GetContext();
    const KeRenderGeometryTestVertex quad[4] = {Vertex(0, -1, 0, 255, 0), Vertex(1, -1, 0, 255, 0),
                                                Vertex(0, 1, 0, 255, 0), Vertex(1, 1, 0, 255, 0)};
    const uint16_t indices[4] = {0, 1, 2, 3};
    KeResourceChunkWriter writer;
    // Vertices are written first and indices second, and the walk through the chunks below depends
    // on that order.
    ASSERT_EQ(KeRenderVertexStream::WriteChunk(writer, 4, sizeof(KeRenderGeometryTestVertex), 0,
                                               reinterpret_cast<const uint8_t*>(quad), sizeof(quad)),
              1u);
    ASSERT_EQ(KeRenderIndexStream::WriteChunk(writer, 4, eKeRenderIndexType_16, 0,
                                              reinterpret_cast<const uint8_t*>(indices), sizeof(indices)),
              1u);
    // The loaded streams are objects inside these bytes, so the buffers must outlive each pointer
    // into them. Declared before the database, they are also destroyed after it.
    KeRenderGeometryTestBytes cpu(writer.GetCpu()), gpu(writer.GetGpu());
    KeResourceDatabase database;
    KeRenderResourceRegistration::InstallHandlers(database);
    char error[256] = {};
    ASSERT_EQ(database.RegisterData(cpu.data(), cpu.size(), gpu.data(), gpu.size(), nullptr, 0xFFFFFFFFu, error,
                                    sizeof(error)),
              1u)
        << error;
    // The registration's render work has to be finished before the buffer objects are checked.
    manager.Flush();
    // Data chunk, relocation chunk, data chunk: the payloads follow their headers.
    KeResourceChunkHeader header;
    std::memcpy(&header, cpu.data(), sizeof(header));
    KeRenderVertexStream* vertices = reinterpret_cast<KeRenderVertexStream*>(cpu.data() + sizeof(header));
    KeResourceChunkHeader reloc;
    std::memcpy(&reloc, cpu.data() + header.m_next, sizeof(reloc));
    // Each m_next is a distance from the start of its own chunk, so the steps add up: past the
    // vertex chunk, then past its relocation chunk, to the index chunk.
    uint8_t* second = cpu.data() + header.m_next + reloc.m_next;
    KeRenderIndexStream* indexStream = reinterpret_cast<KeRenderIndexStream*>(second + sizeof(header));
    EXPECT_TRUE(vertices->m_platform.HasBufferObject());
    EXPECT_TRUE(indexStream->m_platform.HasBufferObject());

    KeRenderPrimitivePacket packet;
    packet.m_declaration = NewDeclaration(context);
    // The packet takes a counted reference to an object that lies inside cpu and has no allocation
    // of its own.
    packet.m_vertexStreams[0] = vertices;
    packet.m_indexStream = indexStream;
    KeCoreRefPtr<KeRenderPrimitive> primitive;
    ASSERT_EQ(packet.RenderThreadCreatePrimitive(context, eKeRenderPrimitiveType_TriangleStrip, 4, 4, primitive), 1u);
    RenderThreadBeginFrame(context);
    ASSERT_EQ(RenderThreadUseProgram(context), 1u);
    primitive->RenderThreadRender(context, 0);
    EXPECT_EQ(RenderThreadReadPixel(context, 48, 24), k_green);
    // The primitive and the packet both refer to streams inside cpu, so both must let go before
    // UnregisterData takes those streams down.
    primitive = nullptr;
    packet.Reset();

    database.UnregisterData(cpu.data(), cpu.size(), gpu.data(), gpu.size());
    manager.Flush();
    // The streams can still be read here because cpu is alive; a zero name shows that the GL
    // buffer has been given up.
    EXPECT_EQ(vertices->m_platform.m_name, 0u);
    EXPECT_EQ(indexStream->m_platform.m_name, 0u);
    // The handlers go last, after the data registered through them has been unregistered.
    KeRenderResourceRegistration::RemoveHandlers(database);
}
