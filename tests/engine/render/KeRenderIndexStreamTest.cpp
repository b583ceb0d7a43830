/*
 * Checks index streams from both sources: those created from a packet at run time and those loaded
 * from a written chunk. Created streams are locked, unlocked and bound, with GL's own state
 * compared against the context's records. Loaded ones go through write, relocate, validate,
 * register and unregister in that order, and are then altered to show what validation refuses. The
 * tests run unthreaded, so they can make render-thread calls directly, and each ends or proceeds
 * with GL state it can query itself.
 */
#include "engine/render/KeRenderIndexStream.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/core/KeCoreRefPtr.h"
#include "engine/render/KeRenderManager.h"
#include "engine/render/KeRenderManagedResource.h"
#include "engine/resource/KeResourceChunkWriter.h"
#include "tests/engine/render/KeRenderGeometryTestSupport.h"
#include "tests/engine/render/KeRenderTestSupport.h"

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

TEST(KeRenderIndexStreamTest, TypesAreStoredSixteenOrEightBit)
{
    KeRenderTestManagerScope scope(0);
    ASSERT_TRUE(scope.ok());
    KeRenderContext& context = scope.manager().GetContext();
    struct Case
    {
        // The row {1, 0, 2, 1} reads: type 1 requested, type 0 stored, two bytes per index,
        // success. Refused types keep the value they were given and report an element size of 0.
        uint32_t m_requested, m_stored, m_elementSize, m_ok;
    };
    // A 32-bit request is served with 16-bit storage: the caller must write
    // 16-bit indices, and the lock says so.
    const Case cases[] = {{0, 0, 2, 1}, {1, 0, 2, 1}, {2, 2, 1, 1}, {3, 3, 0, 0}, {0xFFFFFFFFu, 0xFFFFFFFFu, 0, 0}};
    for (const Case& c : cases)
    {
        for (uint32_t dynamic : {0u, 1u})
        {
            SCOPED_TRACE(testing::Message() << "type " << c.m_requested << " dynamic " << dynamic);
            KeCoreRefPtr<KeRenderIndexStream> stream(KeCoreAllocator::New<KeRenderIndexStream>());
            KeRenderIndexStreamPacket packet{30, c.m_requested, dynamic, 0};
            EXPECT_EQ(stream->RenderThreadCreate(context, &packet), c.m_ok);
            EXPECT_EQ(stream->GetPacket().m_type, c.m_stored);
            KeRenderIndexStreamLock lock;
            // Starting at index 2 and taking 28 reaches exactly the end of the 30 indices, the
            // largest range possible from that start.
            EXPECT_EQ(stream->RenderThreadLock(context, 2, 28, lock), c.m_ok);
            EXPECT_EQ(lock.m_elementSize, c.m_elementSize);
            if (c.m_ok)
            {
                // For 16-bit storage this is 60 bytes with the lock 4 bytes in; for 8-bit it is 30
                // bytes with the lock 2 bytes in.
                EXPECT_EQ(stream->m_platform.m_allocSize, 30u * c.m_elementSize);
                EXPECT_EQ(lock.m_pData, stream->m_platform.m_pData + 2 * c.m_elementSize);
                // Only non-dynamic streams get a GL buffer object; dynamic ones keep their indices
                // in client memory.
                EXPECT_EQ(stream->m_platform.HasBufferObject(), dynamic == 0);
            }
            else
            {
                // An unknown type leaves nothing that could be drawn or written.
                EXPECT_EQ(stream->GetPacket().m_indexCount, 0u);
                EXPECT_EQ(lock.m_pData, nullptr);
            }
            // Unlock is called even where the lock was refused, and must still leave no lock
            // recorded.
            stream->RenderThreadUnlock(context, 0xFFFFFFFFu);
            EXPECT_EQ(stream->m_platform.m_lock, 0u);
        }
    }
    // GL holds an error until it is read, so one check here covers the calls made by all the
    // cases.
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST(KeRenderIndexStreamTest, SetBindsTheElementBufferThroughTheCache)
{
    KeRenderTestManagerScope scope(0);
    ASSERT_TRUE(scope.ok());
    KeRenderContext& context = scope.manager().GetContext();
    KeCoreRefPtr<KeRenderIndexStream> fixed(KeCoreAllocator::New<KeRenderIndexStream>());
    KeRenderIndexStreamPacket fixedPacket{6, 0, 0, 0};
    ASSERT_EQ(fixed->RenderThreadCreate(context, &fixedPacket), 1u);
    KeCoreRefPtr<KeRenderIndexStream> client(KeCoreAllocator::New<KeRenderIndexStream>());
    KeRenderIndexStreamPacket clientPacket{6, 2, 1, 0};
    ASSERT_EQ(client->RenderThreadCreate(context, &clientPacket), 1u);

    // The second round matters for the cache: after the client stream has unbound the buffer,
    // setting the fixed stream must really bind it again and not rely on an old record.
    for (int round = 0; round < 2; ++round)
    {
        fixed->RenderThreadSet(context);
        // Starts at -1 so that a query that writes nothing cannot pass for a binding of 0.
        GLint bound = -1;
        glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &bound);
        EXPECT_EQ(uint32_t(bound), fixed->m_platform.m_name);
        EXPECT_EQ(context.m_platform.m_boundElementBuffer, fixed->m_platform.m_name);
        // Client-memory indices are read with no element buffer bound.
        client->RenderThreadSet(context);
        glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &bound);
        EXPECT_EQ(bound, 0);
        EXPECT_EQ(context.m_platform.m_boundElementBuffer, 0u);
    }
}

TEST(KeRenderIndexStreamTest, LoadedChunksHoldSixteenOrEightBitIndices)
{
    KeRenderTestManagerScope scope(0);
    ASSERT_TRUE(scope.ok());
    KeRenderContext& context = scope.manager().GetContext();
    // As little-endian 16-bit values these are 0, 1, 2, 3, 2, 1. The 8-bit case passes the same 12
    // bytes but needs only the first 6, hence the gpu size of 6 checked below.
    const uint8_t bytes[12] = {0, 0, 1, 0, 2, 0, 3, 0, 2, 0, 1, 0};
    for (eKeRenderIndexType type : {eKeRenderIndexType_16, eKeRenderIndexType_8})
    {
        SCOPED_TRACE(uint32_t(type));
        KeResourceChunkWriter writer;
        ASSERT_EQ(KeRenderIndexStream::WriteChunk(writer, 6, type, 0, bytes, sizeof(bytes)), 1u);
        KeRenderGeometryTestBytes cpu(writer.GetCpu()), gpu(writer.GetGpu());
        uint32_t payloadSize = 0;
        uint32_t gpuSize = 0;
        // Must run before validation and use: the written chunk holds offsets, and this turns them
        // into addresses in these two buffers.
        uint8_t* payload = KeRenderGeometryTest::RelocateFirstChunk(cpu, gpu, &payloadSize, &gpuSize);
        EXPECT_EQ(gpuSize, type == eKeRenderIndexType_16 ? 12u : 6u);
        ASSERT_NE(payload, nullptr);
        ASSERT_EQ(KeRenderIndexStream::ValidateResource(payload, payloadSize, gpu.data(), gpuSize), 1u);
        // The stream lives inside the cpu buffer and was not allocated on its own, so it is
        // registered and unregistered by hand and not held by a reference pointer.
        KeRenderIndexStream& stream = *reinterpret_cast<KeRenderIndexStream*>(payload);
        EXPECT_EQ(stream.GetElementSize(), type == eKeRenderIndexType_16 ? 2u : 1u);

        // Other resources may already be registered, so the test looks for one more than this
        // count and then a return to it.
        const uint32_t registered = g_pKeRenderManagedResource->GetCount(0);
        stream.RegisterResource(context, nullptr);
        EXPECT_TRUE(stream.m_platform.HasBufferObject());
        EXPECT_EQ(g_pKeRenderManagedResource->GetCount(0), registered + 1);
        stream.UnRegisterResource(context, nullptr);
        EXPECT_EQ(stream.m_platform.m_name, 0u);
        EXPECT_EQ(g_pKeRenderManagedResource->GetCount(0), registered);

        // A stored 32-bit word would be drawn as bytes; an unknown type as nothing sane.
        for (uint32_t bad : {1u, 3u})
        {
            stream.m_packet.m_type = bad;
            EXPECT_EQ(KeRenderIndexStream::ValidateResource(payload, payloadSize, gpu.data(), gpuSize), 0u);
        }
        // The type is put back so that only the count is wrong: 7 indices need 14 or 7 bytes, but
        // the chunk holds 12 or 6.
        stream.m_packet.m_type = type;
        stream.m_packet.m_indexCount = 7;
        EXPECT_EQ(KeRenderIndexStream::ValidateResource(payload, payloadSize, gpu.data(), gpuSize), 0u);
    }
    KeResourceChunkWriter writer;
    // Three 32-bit indices would fill the 12 bytes exactly, so it is the type that is refused
    // here. The next call has a good type but needs 14 bytes.
    EXPECT_EQ(KeRenderIndexStream::WriteChunk(writer, 3, eKeRenderIndexType_32, 0, bytes, sizeof(bytes)), 0u);
    EXPECT_EQ(KeRenderIndexStream::WriteChunk(writer, 7, eKeRenderIndexType_16, 0, bytes, sizeof(bytes)), 0u);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}
