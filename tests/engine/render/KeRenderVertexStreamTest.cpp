/*
 * Checks vertex streams, which keep their vertices in main memory and, when static, also in a GL
 * buffer. Data goes in by locking a range, writing through the returned pointer and unlocking,
 * which uploads the range if there is a buffer. The tests follow that path and its refusals,
 * growth on re-creation, rebuilding after a context loss, and deletion that waits for the render
 * queue. The second half covers streams that live inside a loaded chunk, whose bytes belong to the
 * loader: these are validated first, then registered, drawn and unregistered, and cannot be
 * locked.
 */
#include "engine/render/KeRenderVertexStream.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/core/KeCoreRefPtr.h"
#include "engine/render/KeRenderManagedResource.h"
#include "engine/render/KeRenderManager.h"
#include "engine/render/KeRenderVertexDeclaration.h"
#include "engine/resource/KeResourceChunkWriter.h"
#include "tests/engine/render/KeRenderGeometryTestSupport.h"
#include "tests/engine/render/KeRenderTestSupport.h"

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <cstring>

namespace
{
using namespace KeRenderGeometryTest;

KeCoreRefPtr<KeRenderVertexStream> NewStream(KeRenderContext& context, uint32_t count, uint32_t stride,
                                             uint32_t dynamic)
{
    KeCoreRefPtr<KeRenderVertexStream> stream(KeCoreAllocator::New<KeRenderVertexStream>());
    KeRenderVertexStreamPacket packet;
    packet.m_vertexCount = count;
    packet.m_stride = stride;
    packet.m_dynamic = dynamic;
    // A non-fatal check, because a function that returns a value cannot use the fatal kind.
    EXPECT_EQ(stream->RenderThreadCreate(context, &packet), 1u);
    return stream;
}

// Zero means unlocked. While locked, the word holds the byte offset of the range with the top bit
// set.
uint32_t LockWord(const KeRenderVertexStream& stream)
{
    return stream.m_platform.m_lock;
}
} // namespace

TEST(KeRenderVertexStreamTest, ImageLayoutMatchesTheChunk)
{
    KeRenderVertexStream stream;
    const uint8_t* base = reinterpret_cast<const uint8_t*>(&stream);
    EXPECT_EQ(sizeof(KeRenderVertexStream), 56u);
    // The packet takes the 16 bytes from 8 to 24, directly before the platform half. Loaded chunks
    // are used in place with exactly these offsets.
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(&stream.m_packet) - base, 8);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(&stream.m_platform) - base, 24);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(&stream.m_platform.m_name) - base, 40);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(&stream.m_platform.m_allocSize) - base, 48);
    // A new stream is empty and dynamic, and its half points at its own packet.
    EXPECT_EQ(stream.GetPacket().m_vertexCount, 0u);
    EXPECT_EQ(stream.GetPacket().m_dynamic, 1u);
    EXPECT_EQ(stream.m_platform.m_pPacket, &stream.m_packet);
}

TEST(KeRenderVertexStreamTest, StaticStreamsGetABufferDynamicOnesDrawFromClientMemory)
{
    KeRenderTestManagerScope scope(0);
    ASSERT_TRUE(scope.ok());
    KeRenderContext& context = scope.manager().GetContext();

    KeCoreRefPtr<KeRenderVertexStream> fixed = NewStream(context, 4, 20, 0);
    EXPECT_TRUE(fixed->m_platform.HasBufferObject());
    // GL reports a name as a buffer only once it has been bound, so this also shows that the
    // buffer was really set up and not just given a name.
    EXPECT_EQ(glIsBuffer(fixed->m_platform.m_name), GL_TRUE);

    KeCoreRefPtr<KeRenderVertexStream> dynamic = NewStream(context, 4, 20, 1);
    // The name field holds a marker here and not a GL name, so it must not be passed to GL as a
    // buffer.
    EXPECT_EQ(dynamic->m_platform.m_name, KeRenderVertexStream_Platform::k_clientMemory);
    EXPECT_NE(dynamic->m_platform.m_pData, nullptr);
    // Unlocking a client-memory stream has nothing to upload and must not try.
    KeRenderVertexStreamLock lock;
    ASSERT_EQ(dynamic->RenderThreadLock(context, 0, 4, lock), 1u);
    dynamic->RenderThreadUnlock(context, 4);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(LockWord(*dynamic), 0u);
}

TEST(KeRenderVertexStreamTest, LockHandsOutTheRangeAndRefusesWhatItMust)
{
    KeRenderTestManagerScope scope(0);
    ASSERT_TRUE(scope.ok());
    KeRenderContext& context = scope.manager().GetContext();
    KeCoreRefPtr<KeRenderVertexStream> stream = NewStream(context, 10, 12, 0);

    KeRenderVertexStreamLock lock;
    ASSERT_EQ(stream->RenderThreadLock(context, 3, 4, lock), 1u);
    EXPECT_EQ(lock.m_stride, 12u);
    EXPECT_EQ(lock.m_pData, stream->m_platform.m_pData + 36);
    // Vertex 3 of 12 bytes each starts at byte 36. The top bit keeps a lock that starts at offset
    // 0 apart from the unlocked value 0.
    EXPECT_EQ(LockWord(*stream), 36u | 0x80000000u);

    KeRenderVertexStreamLock second;
    // There is one lock per stream: vertex 0 lies outside the locked vertices 3 to 6, yet the
    // request is refused.
    EXPECT_EQ(stream->RenderThreadLock(context, 0, 1, second), 0u);
    EXPECT_EQ(second.m_pData, nullptr);
    stream->RenderThreadUnlock(context, 4);
    EXPECT_EQ(LockWord(*stream), 0u);
    stream->RenderThreadUnlock(context, 4); // not locked: nothing happens
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    struct Case
    {
        uint32_t m_first, m_count, m_ok;
    };
    // The stream has 10 vertices, and a count of 0xFFFFFFFF means everything from the first one
    // on. Starting at 10 with count 0 is an empty but valid range. 0xFFFFFFFF + 1 wraps to 0 in 32
    // bits, so adding first and count before comparing would wrongly accept it.
    const Case cases[] = {{0, 10, 1}, {10, 0, 1}, {0, 0xFFFFFFFFu, 1}, {9, 2, 0}, {11, 0xFFFFFFFFu, 0},
                          {0xFFFFFFFFu, 1, 0}, {1, 0xFFFFFFFEu, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.m_first << " +" << c.m_count);
        KeRenderVertexStreamLock l;
        EXPECT_EQ(stream->RenderThreadLock(context, c.m_first, c.m_count, l), c.m_ok);
        EXPECT_EQ(l.m_pData != nullptr, c.m_ok != 0);
        // Also called after a refused lock, where it must find nothing to do.
        stream->RenderThreadUnlock(context, 0);
        // Count 0 clears the lock without uploading anything.
        EXPECT_EQ(LockWord(*stream), 0u);
    }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    // Data the stream does not own (loaded images) can never be locked.
    KeRenderVertexStream loaded;
    uint8_t bytes[64] = {};
    loaded.m_packet.m_vertexCount = 4;
    loaded.m_packet.m_stride = 16;
    loaded.m_platform.m_pData = bytes;
    // The size field doubles as the ownership mark, and this value tells the stream that the
    // memory is not its own.
    loaded.m_platform.m_allocSize = KeRenderVertexStream_Platform::k_notOwned;
    KeRenderVertexStreamLock l;
    EXPECT_EQ(loaded.RenderThreadLock(context, 0, 1, l), 0u);
    EXPECT_EQ(l.m_pData, nullptr);
    loaded.m_platform.m_pData = nullptr; // not the stream's to free
}

TEST(KeRenderVertexStreamTest, RecreatingGrowsTheAllocationButNeverShrinksIt)
{
    KeRenderTestManagerScope scope(0);
    ASSERT_TRUE(scope.ok());
    KeRenderContext& context = scope.manager().GetContext();
    KeCoreRefPtr<KeRenderVertexStream> stream = NewStream(context, 100, 16, 1);
    const uint8_t* first = stream->m_platform.m_pData;
    // 100 vertices of 16 bytes.
    EXPECT_EQ(stream->m_platform.m_allocSize, 1600u);

    KeRenderVertexStreamPacket smaller{10, 16, 1, 0};
    ASSERT_EQ(stream->RenderThreadCreate(context, &smaller), 1u);
    // The smaller request needs 160 bytes and fits into the existing 1600, so the memory stays
    // where it is.
    EXPECT_EQ(stream->m_platform.m_pData, first);
    EXPECT_EQ(stream->m_platform.m_allocSize, 1600u);
    EXPECT_EQ(stream->GetPacket().m_vertexCount, 10u);
    // The packet is what locks are checked against, not the allocation.
    KeRenderVertexStreamLock lock;
    // Vertex 11 would still lie inside the 1600 bytes, but the packet now describes only 10
    // vertices.
    EXPECT_EQ(stream->RenderThreadLock(context, 11, 1, lock), 0u);

    KeRenderVertexStreamPacket larger{200, 16, 1, 0};
    ASSERT_EQ(stream->RenderThreadCreate(context, &larger), 1u);
    EXPECT_EQ(stream->m_platform.m_allocSize, 3200u);

    // A size that does not fit 32 bits leaves an empty stream, not a short one.
    KeRenderVertexStreamPacket huge{0x10000000u, 64, 1, 0};
    EXPECT_EQ(stream->RenderThreadCreate(context, &huge), 0u);
    EXPECT_EQ(stream->GetPacket().m_vertexCount, 0u);
    // With no vertices left in the packet even the first one is out of range, so nobody can write
    // through a stream whose creation failed.
    EXPECT_EQ(stream->RenderThreadLock(context, 0, 1, lock), 0u);
}

TEST(KeRenderVertexStreamTest, ContextLossReleasesTheBufferAndRestoreRebuildsItFromTheCpuCopy)
{
    KeRenderTestManagerScope scope(0);
    ASSERT_TRUE(scope.ok());
    KeRenderManager& manager = scope.manager();
    KeRenderContext& context = manager.GetContext();
    KeCoreRefPtr<KeRenderVertexDeclaration> declaration(NewDeclaration(context));
    ASSERT_TRUE(declaration);

    // A static green quad over the right half of the window.
    KeCoreRefPtr<KeRenderVertexStream> stream = NewStream(context, 4, sizeof(KeRenderGeometryTestVertex), 0);
    KeRenderVertexStreamLock lock;
    ASSERT_EQ(stream->RenderThreadLock(context, 0, 4, lock), 1u);
    // The order is bottom left, bottom right, top left, top right, as a triangle strip needs it.
    // In clip space x runs from 0 to 1, which is the right half.
    const KeRenderGeometryTestVertex quad[4] = {Vertex(0, -1, 0, 255, 0), Vertex(1, -1, 0, 255, 0),
                                                Vertex(0, 1, 0, 255, 0), Vertex(1, 1, 0, 255, 0)};
    std::memcpy(lock.m_pData, quad, sizeof(quad));
    // A count of 0xFFFFFFFF uploads from the locked vertex to the end of the stream.
    stream->RenderThreadUnlock(context, 0xFFFFFFFFu);

    auto drawAndRead = [&](int x) {
        RenderThreadBeginFrame(context);
        EXPECT_EQ(RenderThreadUseProgram(context), 1u);
        // The declaration is passed along because the set call also points the vertex attributes
        // at the stream, which has to happen before the draw.
        stream->RenderThreadSet(context, 0, declaration.Get(), 0);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        return RenderThreadReadPixel(context, x, 24);
    };
    EXPECT_EQ(drawAndRead(48), (std::vector<uint8_t>{0, 255, 0, 255}));
    // In a 64-pixel-wide window x 48 lies inside the quad and x 16 outside it. Reading the
    // background too shows that the green comes from the vertices and not from a clear.
    EXPECT_EQ(drawAndRead(16), (std::vector<uint8_t>{0, 0, 0, 255}));

    manager.OnResizeWindow(0, 0, 4);
    manager.Flush();
    // The zero-sized window gives the device up, and the buffer name goes with it. The CPU copy
    // has to survive, as the rebuild has no other source.
    EXPECT_EQ(stream->m_platform.m_name, 0u);
    EXPECT_NE(stream->m_platform.m_pData, nullptr);

    // The shader program belonged to the old context, so the helper has to build a new one before
    // the next draw.
    ForgetProgram();
    manager.OnResizeWindow(64, 48, 1);
    manager.Flush();
    ASSERT_EQ(manager.GetDisplay().IsDeviceReady(), 1u);
    EXPECT_TRUE(stream->m_platform.HasBufferObject());
    // Nothing was locked or written since the loss, so a green pixel proves that the vertices came
    // from the CPU copy.
    EXPECT_EQ(drawAndRead(48), (std::vector<uint8_t>{0, 255, 0, 255}));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST(KeRenderVertexStreamTest, DestructionLeavesTheRegistryAndDeletesTheBufferOnTheRenderThread)
{
    KeRenderTestManagerScope scope(0);
    ASSERT_TRUE(scope.ok());
    KeRenderManager& manager = scope.manager();
    KeRenderContext& context = manager.GetContext();
    const uint32_t registered = g_pKeRenderManagedResource->GetCount(0);
    uint32_t name = 0;
    {
        // A static stream, so that there is a real GL buffer to delete.
        KeCoreRefPtr<KeRenderVertexStream> stream = NewStream(context, 8, 4, 0);
        // Kept outside the block, because the stream is gone when GL is asked about the name.
        name = stream->m_platform.m_name;
        EXPECT_EQ(g_pKeRenderManagedResource->GetCount(0), registered + 1);
    }
    // Leaving the registry happens at once in the destructor, so that a context restore cannot
    // reach a dead stream, while the GL delete waits for the render queue.
    EXPECT_EQ(g_pKeRenderManagedResource->GetCount(0), registered);
    // The delete is queued, not done by the destructor.
    EXPECT_EQ(glIsBuffer(name), GL_TRUE);
    manager.Flush();
    EXPECT_EQ(glIsBuffer(name), GL_FALSE);
}

namespace
{
// A green quad over the right half as a loaded stream chunk, placed in memory.
struct LoadedQuad
{
    LoadedQuad()
    {
        const KeRenderGeometryTestVertex quad[4] = {Vertex(0, -1, 0, 255, 0), Vertex(1, -1, 0, 255, 0),
                                                    Vertex(0, 1, 0, 255, 0), Vertex(1, 1, 0, 255, 0)};
        KeResourceChunkWriter writer;
        written = KeRenderVertexStream::WriteChunk(writer, 4, sizeof(KeRenderGeometryTestVertex), 0,
                                                   reinterpret_cast<const uint8_t*>(quad), sizeof(quad));
        // Both blocks are held by pointer and stay alive with this object. The payload points into
        // the first and the stream's data pointer into the second, so neither may be moved or
        // freed while the image is in use.
        cpu = std::make_unique<KeRenderGeometryTestBytes>(writer.GetCpu());
        gpu = std::make_unique<KeRenderGeometryTestBytes>(writer.GetGpu());
        // Turns the offsets stored in the chunk into real addresses; before this the image's
        // pointers cannot be followed.
        payload = RelocateFirstChunk(*cpu, *gpu, &payloadSize, &gpuSize);
    }
    // The image is the chunk payload itself and not a copy, so changes made through it reach the
    // bytes that the validator reads.
    KeRenderVertexStream* Image() { return reinterpret_cast<KeRenderVertexStream*>(payload); }

    // Kept as a field because fatal checks cannot be used in a constructor; the test checks it
    // afterwards.
    uint32_t written = 0;
    std::unique_ptr<KeRenderGeometryTestBytes> cpu, gpu;
    uint8_t* payload = nullptr;
    uint32_t payloadSize = 0;
    uint32_t gpuSize = 0;
};
} // namespace

TEST(KeRenderVertexStreamTest, LoadedChunkRegistersDrawsFromItsGpuBytesAndUnregisters)
{
    KeRenderTestManagerScope scope(0);
    ASSERT_TRUE(scope.ok());
    KeRenderContext& context = scope.manager().GetContext();
    LoadedQuad loaded;
    ASSERT_EQ(loaded.written, 1u);
    ASSERT_NE(loaded.payload, nullptr);
    EXPECT_EQ(loaded.payloadSize, 56u);
    // Validation comes before the image is used as a stream, since everything after this follows
    // its pointers and sizes.
    ASSERT_EQ(KeRenderVertexStream::ValidateResource(loaded.payload, loaded.payloadSize, loaded.gpu->data(),
                                                     loaded.gpuSize),
              1u);
    KeRenderVertexStream& stream = *loaded.Image();
    EXPECT_EQ(stream.GetRefCount(), 0xFFFFFFFFu);
    EXPECT_EQ(stream.GetPacket().m_vertexCount, 4u);
    EXPECT_EQ(stream.m_platform.m_pData, loaded.gpu->data());

    const uint32_t registered = g_pKeRenderManagedResource->GetCount(0);
    // Registration creates the GL buffer from the loaded bytes and enters the stream in the
    // registry for context restores.
    stream.RegisterResource(context, nullptr);
    EXPECT_EQ(g_pKeRenderManagedResource->GetCount(0), registered + 1);
    EXPECT_TRUE(stream.m_platform.HasBufferObject());
    // Loaded contents belong to the pack: they can never be locked.
    KeRenderVertexStreamLock lock;
    EXPECT_EQ(stream.RenderThreadLock(context, 0, 1, lock), 0u);

    KeCoreRefPtr<KeRenderVertexDeclaration> declaration(NewDeclaration(context));
    RenderThreadBeginFrame(context);
    ASSERT_EQ(RenderThreadUseProgram(context), 1u);
    stream.RenderThreadSet(context, 0, declaration.Get(), 0);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    EXPECT_EQ(RenderThreadReadPixel(context, 48, 24), (std::vector<uint8_t>{0, 255, 0, 255}));

    // Has to happen while the loaded bytes are still alive. Otherwise the registry would keep
    // pointing at a stream whose memory is freed at the end of this test.
    stream.UnRegisterResource(context, nullptr);
    EXPECT_EQ(stream.m_platform.m_name, 0u);
    EXPECT_EQ(g_pKeRenderManagedResource->GetCount(0), registered);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST(KeRenderVertexStreamTest, ValidatorRefusesImagesThatDoNotDescribeTheirOwnBytes)
{
    struct Case
    {
        const char* m_name;
        // A plain function pointer is enough, because none of the lambdas captures anything.
        void (*m_corrupt)(KeRenderVertexStream& image, uint8_t* gpu);
        // The size told to the validator, not the real one. Passing 48 for a 56-byte image must be
        // refused before the missing fields are read.
        uint32_t m_payloadSize;
    };
    const Case cases[] = {
        {"sound", [](KeRenderVertexStream&, uint8_t*) {}, 56},
        {"payload shorter than the image", [](KeRenderVertexStream&, uint8_t*) {}, 48},
        {"counted",
         [](KeRenderVertexStream& s, uint8_t*) {
             // The reference count is in the first four bytes of the image. A loaded image carries
             // 0xFFFFFFFF there; with 1 it would look like an ordinary counted object whose last
             // release frees it.
             const uint32_t one = 1;
             std::memcpy(reinterpret_cast<uint8_t*>(&s), &one, 4);
         },
         56},
        {"packet pointer elsewhere",
         [](KeRenderVertexStream& s, uint8_t*) { s.m_platform.m_pPacket = reinterpret_cast<KeRenderVertexStreamPacket*>(&s.m_platform); },
         56},
        {"data claimed as owned", [](KeRenderVertexStream& s, uint8_t*) { s.m_platform.m_allocSize = 80; }, 56},
        {"buffer name set", [](KeRenderVertexStream& s, uint8_t*) { s.m_platform.m_name = 3; }, 56},
        {"lock set", [](KeRenderVertexStream& s, uint8_t*) { s.m_platform.m_lock = 0x80000000u; }, 56},
        {"one vertex more than the .gpu bytes", [](KeRenderVertexStream& s, uint8_t*) { s.m_packet.m_vertexCount = 5; }, 56},
        {"data before the .gpu bytes", [](KeRenderVertexStream& s, uint8_t* g) { s.m_platform.m_pData = g - 16; }, 56},
        {"data pointer null", [](KeRenderVertexStream& s, uint8_t*) { s.m_platform.m_pData = nullptr; }, 56},
        {"count x stride past 32 bits",
         [](KeRenderVertexStream& s, uint8_t*) {
             // The real product is 0x1000000100 bytes, of which 32-bit arithmetic would keep only
             // 0x100. The size has to be worked out in a wider type.
             s.m_packet.m_vertexCount = 0x10000001u;
             s.m_packet.m_stride = 0x100;
         },
         56},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_name);
        // Loaded afresh for each case, so that one case's damage cannot be the reason another is
        // refused.
        LoadedQuad loaded;
        ASSERT_NE(loaded.payload, nullptr);
        c.m_corrupt(*loaded.Image(), loaded.gpu->data());
        // The expected result hangs on the case name, so only the entry called sound may pass;
        // renaming it would turn the expectation around.
        const uint32_t expected = std::strcmp(c.m_name, "sound") == 0 ? 1u : 0u;
        EXPECT_EQ(KeRenderVertexStream::ValidateResource(loaded.payload, c.m_payloadSize, loaded.gpu->data(),
                                                         loaded.gpuSize),
                  expected);
    }
    // A missing payload is refused even though the size given with it is the right one.
    EXPECT_EQ(KeRenderVertexStream::ValidateResource(nullptr, 56, nullptr, 0), 0u);
}
