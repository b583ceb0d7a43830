/*
 * Checks how a two-halved store of per-frame vertices and indices hands out ranges, groups them
 * into packets and swaps its halves. Requests reserve space in the write half; a flip turns that
 * half into the read half and empties the other for new requests. The fixture holds the primitive,
 * a context and two materials, and its helpers create, request, write tagged vertices and flip on
 * the calling thread. Creation has to come before a request can succeed, and the pools and streams
 * are then inspected directly to see what a request or flip changed.
 */
#include "engine/render/KeRenderRuntimePrimitive.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/render/KeRenderContext.h"
#include "engine/render/KeRenderManagedResource.h"
#include "engine/render/KeRenderMaterial.h"
#include "engine/render/KeRenderRuntimePrimitivePacketInternal.h"
#include "engine/render/KeRenderVertexStream.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

// These tests drive the render-thread half by hand on a bare render context: the
// halves are dynamic streams kept in client memory, so nothing here needs GL.
namespace
{
typedef KeRenderRuntimePrimitive::Packet Window;

// The returned pointer holds the material's only reference, so the tests can count references
// exactly. The shader is null because these tests use a material only for its identity and its
// reference count.
KeCoreRefPtr<KeRenderMaterial> MakeMaterial()
{
    return KeCoreRefPtr<KeRenderMaterial>(
        KeCoreAllocator::New<KeRenderMaterial>(static_cast<KeRenderShader*>(nullptr)));
}

// The two materials exist so that a test can force a packet break. Some tests call TearDown and
// SetUp themselves to get a fresh primitive for each table row. The calls come in that order, so
// the framework's own SetUp before the test and TearDown after it still pair up.
class KeRenderRuntimePrimitiveTest : public ::testing::Test
{
protected:
    // Makes the primitive without creating its buffers. A test must call Create before its
    // requests can succeed, and RequestsFailUntilCreated relies on that gap.
    void SetUp() override
    {
        m_primitive = KeCoreAllocator::New<KeRenderRuntimePrimitive>();
        ASSERT_NE(m_primitive, nullptr);
        m_materialA = MakeMaterial();
        m_materialB = MakeMaterial();
    }
    // Deletes only the primitive. The material pointers keep their references until SetUp assigns
    // new ones or the fixture is destroyed, so the materials outlive the packets that refer to
    // them.
    void TearDown() override { KeCoreAllocator::Delete(m_primitive); }

    // Runs the render-thread creation directly, without a queue, so the new capacity is in force
    // on return. One capacity bounds vertices and indices alike. With grow left at 0, a request
    // that overflows is simply dropped.
    void Create(unsigned int capacity, unsigned int grow = 0)
    {
        KeRenderRuntimePrimitiveCreationParams params;
        params.m_capacity = capacity;
        params.m_grow = grow;
        m_primitive->RenderThreadCreate(m_context, &params);
    }
    // A failed request comes back as a window with null pointers. Callers that need only success
    // or failure can test m_pVertices and leave outResult out.
    Window Request(const KeCoreRefPtr<KeRenderMaterial>& material, eKeRenderPrimitiveType type, unsigned int indices,
                   unsigned int vertices, unsigned int* outResult = nullptr)
    {
        Window window;
        const unsigned int result = m_primitive->GetBuffer(material, type, indices, vertices, window);
        if (outResult)
            *outResult = result;
        return window;
    }
    // Writes a triangle list of the given vertex count whose x holds tag + vertex number.
    Window WriteTagged(unsigned int vertices, float tag)
    {
        Window window = Request(m_materialA, eKeRenderPrimitiveType_Triangles, 0, vertices);
        // The null test in the loop condition makes a failed request write nothing, so overflow
        // tests can call this helper and check the returned pointer.
        for (unsigned int i = 0; window.m_pVertices && i < vertices; ++i)
            window.m_pVertices[i].Set(tag + float(i), 0.0f, 0.0f, 1.0f, KeCoreColourU8(255, 255, 255), 0.0f, 0.0f);
        return window;
    }
    // Stands in for the manager's hand-shake. It must not run while another thread is still
    // requesting or writing, since it changes which half is written.
    void Flip() { m_primitive->RenderThreadFlipBuffers(m_context, nullptr); }
    // The index is looked up on each call because a flip swaps the roles. A pool reference kept
    // across a flip would name the half in its other role.
    const KeRenderRuntimePrimitivePool& WritePool() const { return m_primitive->GetPool(m_primitive->GetWriteIndex()); }
    const KeRenderRuntimePrimitivePool& ReadPool() const { return m_primitive->GetPool(m_primitive->GetReadIndex()); }

    KeRenderContext m_context;
    KeRenderRuntimePrimitive* m_primitive = nullptr;
    // The fixture's own reference is part of the counts the tests expect: 1 means that no packet
    // holds the material any more.
    KeCoreRefPtr<KeRenderMaterial> m_materialA;
    KeCoreRefPtr<KeRenderMaterial> m_materialB;
};
} // namespace

TEST_F(KeRenderRuntimePrimitiveTest, RequestsFailUntilCreated)
{
    // Starts at 1 so that the 0 checked below must have come from the call.
    unsigned int result = 1;
    const Window window = Request(m_materialA, eKeRenderPrimitiveType_Triangles, 3, 3, &result);
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(window.m_pIndices, nullptr);
    EXPECT_EQ(window.m_pVertices, nullptr);
    // The tally counts failed requests too.
    EXPECT_EQ(m_primitive->GetRequested(), 3u);
    // Drawing an instance that was never created touches nothing.
    m_primitive->RenderThreadRender(m_context, 0);
    Flip();
    EXPECT_EQ(ReadPool().GetUsedCount(), 0u);
}

// The limit is inclusive and applies to vertices and indices separately. With a capacity of 100,
// 60 + 40 vertices fit and 60 + 41 do not; 90 + 11 indices fail although only 20 vertices are
// asked for.
TEST_F(KeRenderRuntimePrimitiveTest, RequestUpToCapacityFitsAndOneMoreFails)
{
    struct Case
    {
        const char* m_name;
        unsigned int m_firstIndices, m_firstVertices;
        unsigned int m_secondIndices, m_secondVertices;
        unsigned int m_secondFits;
    };
    // In the last row 1 + 0xFFFFFFFF wraps to 0 in 32 bits. A check that adds the counts before
    // comparing would take that for a fit, so the sum must not be trusted at that width.
    const Case cases[] = {
        {"vertices exactly fill", 0, 60, 0, 40, 1},
        {"one vertex too many", 0, 60, 0, 41, 0},
        {"indices exactly fill", 90, 10, 10, 10, 1},
        {"one index too many", 90, 10, 11, 10, 0},
        {"single request of the whole half", 0, 0, 100, 100, 1},
        {"single request beyond the half", 0, 0, 0, 101, 0},
        {"counts that wrap 32 bits", 0, 1, 0, 0xFFFFFFFFu, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_name);
        TearDown();
        SetUp();
        Create(100);
        // A row with no first vertices tests a single request against an empty half.
        if (c.m_firstVertices)
        {
            ASSERT_NE(
                Request(m_materialA, eKeRenderPrimitiveType_Triangles, c.m_firstIndices, c.m_firstVertices).m_pVertices,
                nullptr);
        }
        // 2 is neither outcome, so success has to be reported as exactly 1 and failure as exactly
        // 0.
        unsigned int result = 2;
        const Window window =
            Request(m_materialB, eKeRenderPrimitiveType_Triangles, c.m_secondIndices, c.m_secondVertices, &result);
        EXPECT_EQ(result, c.m_secondFits);
        EXPECT_EQ(window.m_pVertices != nullptr, c.m_secondFits != 0);
        // A successful unindexed request still has a null index pointer, so callers must not read
        // a null m_pIndices alone as failure.
        EXPECT_EQ(window.m_pIndices != nullptr, c.m_secondFits != 0 && c.m_secondIndices != 0);
        // A failed request leaves the half exactly as it was.
        const unsigned int expectedVertices = c.m_firstVertices + (c.m_secondFits ? c.m_secondVertices : 0);
        EXPECT_EQ(m_primitive->GetStream(m_primitive->GetWriteIndex()).GetVertexCount(), expectedVertices);
    }
}

// Two lists can be joined because their primitives are independent. Joined strips would gain a
// segment linking them, and a second fan would be drawn around the first one's centre. A change of
// material, primitive type or indexing also needs a draw of its own.
TEST_F(KeRenderRuntimePrimitiveTest, OnlyListRequestsOfOneMaterialAndIndexingShareAPacket)
{
    struct Step
    {
        int m_material; // 0 = A, 1 = B
        eKeRenderPrimitiveType m_type;
        unsigned int m_indices;
        unsigned int m_vertices;
    };
    struct Case
    {
        const char* m_name;
        Step m_first, m_second;
        unsigned int m_packets;
        // What the second caller must add to its indices. It is 4 when the request joins a packet
        // already holding 4 vertices, and 0 when it opens a new packet, whose indices count from
        // its own start vertex.
        unsigned int m_secondBaseVertex;
    };
    const Case cases[] = {
        {"two triangle lists",
         {0, eKeRenderPrimitiveType_Triangles, 6, 4},
         {0, eKeRenderPrimitiveType_Triangles, 3, 3},
         1,
         4},
        {"two line lists", {0, eKeRenderPrimitiveType_Lines, 0, 2}, {0, eKeRenderPrimitiveType_Lines, 0, 4}, 1, 2},
        {"two line strips",
         {0, eKeRenderPrimitiveType_LineStrip, 0, 5},
         {0, eKeRenderPrimitiveType_LineStrip, 0, 5},
         2,
         0},
        {"two fans",
         {0, eKeRenderPrimitiveType_TriangleFan, 6, 5},
         {0, eKeRenderPrimitiveType_TriangleFan, 6, 5},
         2,
         0},
        {"indexed then unindexed",
         {0, eKeRenderPrimitiveType_Triangles, 3, 3},
         {0, eKeRenderPrimitiveType_Triangles, 0, 3},
         2,
         0},
        {"two materials",
         {0, eKeRenderPrimitiveType_Triangles, 0, 3},
         {1, eKeRenderPrimitiveType_Triangles, 0, 3},
         2,
         0},
        {"list then strip", {0, eKeRenderPrimitiveType_Lines, 0, 2}, {0, eKeRenderPrimitiveType_LineStrip, 0, 2}, 2, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_name);
        TearDown();
        SetUp();
        Create(1000);
        const KeCoreRefPtr<KeRenderMaterial>* materials[] = {&m_materialA, &m_materialB};
        const Window first =
            Request(*materials[c.m_first.m_material], c.m_first.m_type, c.m_first.m_indices, c.m_first.m_vertices);
        const Window second =
            Request(*materials[c.m_second.m_material], c.m_second.m_type, c.m_second.m_indices, c.m_second.m_vertices);
        ASSERT_NE(first.m_pVertices, nullptr);
        ASSERT_NE(second.m_pVertices, nullptr);
        EXPECT_EQ(first.m_baseVertex, 0u);
        EXPECT_EQ(second.m_baseVertex, c.m_secondBaseVertex);
        // Ranges follow each other in the half whichever packet they join.
        EXPECT_EQ(second.m_pVertices, first.m_pVertices + c.m_first.m_vertices);
        ASSERT_EQ(WritePool().GetUsedCount(), c.m_packets);

        const KeRenderRuntimePrimitivePacketInternal* last = WritePool().GetPrim(c.m_packets - 1);
        // A joined packet has to cover both requests: the two triangle lists give 4 + 3 = 7
        // vertices and 6 + 3 = 9 indices.
        if (c.m_packets == 1)
        {
            EXPECT_EQ(last->m_vertexCount, c.m_first.m_vertices + c.m_second.m_vertices);
            EXPECT_EQ(last->m_indexCount, c.m_first.m_indices + c.m_second.m_indices);
        }
        else
        {
            // A separate packet starts where the first request ended. For the two fans that is
            // vertex 5 and index 6; for the two strips, which have no indices, both starts are 5.
            EXPECT_EQ(last->m_startVertex, c.m_first.m_vertices);
            // An unindexed packet carries its start vertex as start index.
            EXPECT_EQ(last->m_startIndex, c.m_second.m_indices ? c.m_first.m_indices : c.m_first.m_vertices);
            EXPECT_EQ(last->m_indexStream != nullptr, c.m_second.m_indices != 0);
            EXPECT_EQ(last->m_vertexStreams[0].Get(),
                      m_primitive->GetStream(m_primitive->GetWriteIndex()).GetVertexStream());
            EXPECT_EQ(last->m_declaration.Get(), m_primitive->GetDeclaration());
        }
    }
}

// A 16-bit index reaches 65535 at most. The requests total 66000 vertices, so one packet could not
// address them all, while the capacity of 70000 shows that the split is not caused by lack of
// space.
TEST_F(KeRenderRuntimePrimitiveTest, IndexedPacketNeverOutgrowsSixteenBitIndices)
{
    Create(70000);
    ASSERT_NE(Request(m_materialA, eKeRenderPrimitiveType_Triangles, 3, 65000).m_pVertices, nullptr);
    const Window second = Request(m_materialA, eKeRenderPrimitiveType_Triangles, 3, 1000);
    ASSERT_NE(second.m_pVertices, nullptr);
    // Merged, its indices would have to name vertex 65000 and beyond.
    EXPECT_EQ(WritePool().GetUsedCount(), 2u);
    EXPECT_EQ(second.m_baseVertex, 0u);
}

// Tags of 100, 200 and 300 tell the frames apart, so a write landing in the wrong half shows up as
// a changed x value.
TEST_F(KeRenderRuntimePrimitiveTest, WrittenGeometryReachesTheReadHalfOnlyAtTheFlip)
{
    Create(64);
    const Window frame0 = WriteTagged(6, 100.0f);
    ASSERT_NE(frame0.m_pVertices, nullptr);
    // Before the flip the render thread's half holds nothing of it.
    EXPECT_EQ(ReadPool().GetUsedCount(), 0u);
    EXPECT_EQ(WritePool().GetUsedCount(), 1u);

    Flip();
    ASSERT_EQ(ReadPool().GetUsedCount(), 1u);
    EXPECT_EQ(ReadPool().GetPrim(0)->m_vertexCount, 6u);
    EXPECT_EQ(ReadPool().GetPrim(0)->m_material.Get(), m_materialA.Get());
    // The new write half starts empty at offset 0 of the other half's memory.
    EXPECT_EQ(WritePool().GetUsedCount(), 0u);
    const Window frame1 = WriteTagged(4, 200.0f);
    ASSERT_NE(frame1.m_pVertices, nullptr);
    EXPECT_EQ(frame1.m_baseVertex, 0u);
    EXPECT_NE(frame1.m_pVertices, frame0.m_pVertices);
    // Writing the next frame leaves what the render thread reads untouched.
    EXPECT_EQ(frame0.m_pVertices[0].m_x, 100.0f);
    EXPECT_EQ(frame0.m_pVertices[5].m_x, 105.0f);
    EXPECT_EQ(ReadPool().GetPrim(0)->m_vertexCount, 6u);

    Flip();
    ASSERT_EQ(ReadPool().GetUsedCount(), 1u);
    EXPECT_EQ(ReadPool().GetPrim(0)->m_vertexCount, 4u);
    // By parity the third frame writes where the first did; the material the first
    // frame held was let go at the flip.
    const Window frame2 = WriteTagged(2, 300.0f);
    EXPECT_EQ(frame2.m_pVertices, frame0.m_pVertices);
    // The read half's reference comes from the second frame's packet and the write half's from the
    // third frame's.
    EXPECT_EQ(m_materialA->GetRefCount(), 3u); // the test, the read half, the write half
}

TEST_F(KeRenderRuntimePrimitiveTest, PacketsAreReusedAcrossFrames)
{
    Create(1000);
    for (unsigned int frame = 0; frame < 6; ++frame)
    {
        SCOPED_TRACE(frame);
        // Alternating materials stops neighbouring requests from merging, so five requests make
        // five packets.
        for (unsigned int i = 0; i < 5; ++i)
            ASSERT_NE(Request(i % 2 ? m_materialA : m_materialB, eKeRenderPrimitiveType_Triangles, 0, 3).m_pVertices,
                      nullptr);
        EXPECT_EQ(WritePool().GetUsedCount(), 5u);
        // Six frames visit each half three times. Were packets allocated afresh on each visit,
        // this count would climb to 10 and 15 instead of staying at 5.
        EXPECT_EQ(WritePool().GetAllocatedCount(), 5u);
        Flip();
    }
}

TEST_F(KeRenderRuntimePrimitiveTest, OverflowWithoutGrowIsDroppedAndNothingGrows)
{
    Create(100);
    for (unsigned int frame = 0; frame < 3; ++frame)
    {
        SCOPED_TRACE(frame);
        ASSERT_NE(WriteTagged(90, 0.0f).m_pVertices, nullptr);
        // 90 + 30 exceeds 100, so the whole request is refused; no part of it is written, and the
        // 90 vertices before it are still handed over at the flip.
        EXPECT_EQ(WriteTagged(30, 0.0f).m_pVertices, nullptr);
        EXPECT_EQ(m_primitive->IsResizePending(), 0u);
        // Taken from the write half and compared after the flip with the read half, which is the
        // same half under its new role.
        const KeRenderVertexStream* before = m_primitive->GetStream(m_primitive->GetWriteIndex()).GetVertexStream();
        Flip();
        EXPECT_EQ(m_primitive->GetCapacity(), 100u);
        // Same buffers: the render thread allocated nothing.
        EXPECT_EQ(m_primitive->GetStream(m_primitive->GetReadIndex()).GetVertexStream(), before);
        ASSERT_EQ(ReadPool().GetUsedCount(), 1u);
        EXPECT_EQ(ReadPool().GetPrim(0)->m_vertexCount, 90u);
    }
}

TEST_F(KeRenderRuntimePrimitiveTest, GrowEnlargesBothHalvesAtTheNextFlip)
{
    Create(10000, 1);
    ASSERT_NE(WriteTagged(10000, 0.0f).m_pVertices, nullptr);
    EXPECT_EQ(WriteTagged(300, 0.0f).m_pVertices, nullptr);
    EXPECT_EQ(m_primitive->IsResizePending(), 1u);
    // The failed request is not retried: only capacity changes.
    EXPECT_EQ(m_primitive->GetCapacity(), 10000u);
    // Holding a reference keeps the old buffer alive through the resize, so the pointer
    // comparisons below stay valid and its reference count can be read at the end.
    const KeCoreRefPtr<KeRenderVertexStream> written(
        m_primitive->GetStream(m_primitive->GetWriteIndex()).GetVertexStream());

    Flip();
    // The frame asked for 10000 + 300 = 10300 vertices in all, and the new capacity is that demand
    // plus 1000. The second overflow follows the same sum: 11300 + 1 + 1000 = 12301.
    EXPECT_EQ(m_primitive->GetCapacity(), 11300u);
    EXPECT_EQ(m_primitive->IsResizePending(), 0u);
    for (unsigned int half = 0; half < 2; ++half)
        EXPECT_EQ(m_primitive->GetStream(half).GetCapacity(), 11300u);
    // The half just written still draws from the buffer it was written into.
    ASSERT_EQ(ReadPool().GetUsedCount(), 1u);
    EXPECT_EQ(ReadPool().GetPrim(0)->m_vertexStreams[0].Get(), written);
    // The half already has its new stream while its packet still refers to the old one. Drawing
    // must therefore take the stream from the packet, not from the half.
    EXPECT_NE(m_primitive->GetStream(m_primitive->GetReadIndex()).GetVertexStream(), written);
    EXPECT_NE(WriteTagged(11300, 0.0f).m_pVertices, nullptr);

    // A small overflow still grows by the minimum step.
    EXPECT_EQ(WriteTagged(1, 0.0f).m_pVertices, nullptr);
    Flip();
    EXPECT_EQ(m_primitive->GetCapacity(), 12301u);
    // Once its half has been drawn and flipped back, nothing holds the old buffer.
    EXPECT_EQ(written->GetRefCount(), 1u);
}

// Creating again replaces the streams, so packets already in the write half must be dropped with
// them. The second capacity is smaller, which shows that creation can also shrink the primitive.
TEST_F(KeRenderRuntimePrimitiveTest, CreatingAgainMidFrameStartsTheWriteHalfAfresh)
{
    Create(100);
    ASSERT_NE(WriteTagged(10, 0.0f).m_pVertices, nullptr);
    Create(50);
    EXPECT_EQ(m_primitive->GetCapacity(), 50u);
    // Merged into the old packet, these would be drawn from the old buffer.
    const Window window = WriteTagged(5, 0.0f);
    ASSERT_NE(window.m_pVertices, nullptr);
    EXPECT_EQ(window.m_baseVertex, 0u);
    ASSERT_EQ(WritePool().GetUsedCount(), 1u);
    EXPECT_EQ(WritePool().GetPrim(0)->m_startVertex, 0u);
    EXPECT_EQ(WritePool().GetPrim(0)->m_vertexStreams[0].Get(),
              m_primitive->GetStream(m_primitive->GetWriteIndex()).GetVertexStream());
}

TEST_F(KeRenderRuntimePrimitiveTest, LostContextStopsRequestsUntilRestored)
{
    Create(50);
    ASSERT_NE(WriteTagged(10, 0.0f).m_pVertices, nullptr);
    KeRenderRuntimePrimitive::RenderThreadReleaseManagedResource(m_context, m_primitive);
    EXPECT_EQ(WritePool().GetUsedCount(), 0u);
    // Only the fixture's reference is left, so releasing must clear the packets' material
    // references as well as their count.
    EXPECT_EQ(m_materialA->GetRefCount(), 1u);
    EXPECT_EQ(WriteTagged(10, 0.0f).m_pVertices, nullptr);

    KeRenderRuntimePrimitive::RenderThreadRestoreManagedResource(m_context, m_primitive);
    const Window window = WriteTagged(10, 0.0f);
    ASSERT_NE(window.m_pVertices, nullptr);
    // The first range after a restore begins at the very start of the half; the 10 vertices
    // written before the loss take up no space.
    EXPECT_EQ(window.m_pVertices, m_primitive->GetStream(m_primitive->GetWriteIndex()).GetVertexWriteBase());
}

TEST_F(KeRenderRuntimePrimitiveTest, UncreatableCapacityLeavesThePrimitiveInert)
{
    // 28-byte vertices: this many would need more than 32 bits of bytes.
    Create(0x10000000u);
    // 0x10000000 vertices of 28 bytes come to 7516192768 bytes, beyond the 4294967295 that 32 bits
    // can hold. A capacity of 0 then makes requests fail, and flipping or rendering must still be
    // harmless.
    EXPECT_EQ(m_primitive->GetCapacity(), 0u);
    EXPECT_EQ(WriteTagged(3, 0.0f).m_pVertices, nullptr);
    Flip();
    m_primitive->RenderThreadRender(m_context, 0);
}

// Two threads may request at the same time, but the flip and the checks wait until both are done.
TEST_F(KeRenderRuntimePrimitiveTest, RangesReservedFromTwoThreadsNeverOverlap)
{
    constexpr unsigned int k_requests = 400;
    constexpr unsigned int k_vertices = 3;
    // Exactly 2 * 400 * 3 = 2400 vertices and as many indices. With no slack, a range reserved
    // twice over or left unused would make a later request fail.
    Create(2 * k_requests * k_vertices);
    auto writer = [this](float tag, std::vector<Window>* outWindows) {
        for (unsigned int i = 0; i < k_requests; ++i)
        {
            Window window = Request(m_materialA, eKeRenderPrimitiveType_Triangles, k_vertices, k_vertices);
            // A failed request is skipped here and found later through the window count, which
            // keeps the assertions on the main thread after the join.
            if (!window.m_pVertices || !window.m_pIndices)
                continue;
            for (unsigned int v = 0; v < k_vertices; ++v)
            {
                window.m_pVertices[v].Set(tag, float(i), float(v), 1.0f, KeCoreColourU8(), 0.0f, 0.0f);
                window.m_pIndices[v] = uint16_t(window.m_baseVertex + v);
            }
            outWindows->push_back(window);
        }
    };
    std::vector<Window> windows[2];
    // Each thread fills its own vector, so the vectors need no lock. Tag 2 goes with windows[1]
    // and tag 1 with windows[0], which is why the check below expects t + 1.
    std::thread other(writer, 2.0f, &windows[1]);
    writer(1.0f, &windows[0]);
    // The join must come before the checks: it guarantees that the other thread's windows and
    // vertices are complete and visible here.
    other.join();

    for (unsigned int t = 0; t < 2; ++t)
    {
        ASSERT_EQ(windows[t].size(), k_requests);
        for (unsigned int i = 0; i < k_requests; ++i)
            for (unsigned int v = 0; v < k_vertices; ++v)
            {
                const KeRenderRuntimeVertexPosCol& vertex = windows[t][i].m_pVertices[v];
                ASSERT_EQ(vertex.m_x, float(t + 1)) << "request " << i << " overwritten by the other thread";
                ASSERT_EQ(vertex.m_y, float(i));
                // An index that differs means that index ranges overlapped, or that the base
                // vertex did not match the range handed out with it.
                ASSERT_EQ(windows[t][i].m_pIndices[v], uint16_t(windows[t][i].m_baseVertex + v));
            }
    }
    // Every request joined the one packet, which names every vertex once.
    ASSERT_EQ(WritePool().GetUsedCount(), 1u);
    EXPECT_EQ(WritePool().GetPrim(0)->m_vertexCount, 2 * k_requests * k_vertices);
}
