#pragma once

#include "engine/render/KeRenderVertexStreamLock.h"
#include "engine/render/KeRenderVertexStreamPacket.h"

#include <cstdint>

class KeRenderContext;
class KeRenderVertexDeclaration;

// The GL ES half of a vertex stream: the CPU copy, the GL array buffer built from
// it and the lock state. Part of the stream's image (28 bytes of fields, 32 with
// padding). The CPU copy is kept for as long as the stream lives, so the buffer
// can be rebuilt after the GL context was lost.
//
// Buffer name: 0 none yet, k_clientMemory for a dynamic stream with owned data,
// which is drawn straight from the CPU copy. Allocation size k_notOwned marks data
// the stream does not own (loaded chunks, whose contents lie in the .gpu block).
//
// Constructed (and entered in the managed-resource registry, level 0) with its
// stream on any thread; everything else on the render thread.
class KeRenderVertexStream_Platform
{
public:
    static constexpr uint32_t k_clientMemory = 0xFFFFFFFFu;
    static constexpr uint32_t k_notOwned = 0xFFFFFFFFu;
    static constexpr uint32_t k_lockedBit = 0x80000000u;

    // Message of the deferred buffer delete queued by the destructor.
    struct ReleaseMSG
    {
        uint32_t m_name;
    };

    KeRenderVertexStream_Platform();
    ~KeRenderVertexStream_Platform();
    KeRenderVertexStream_Platform(const KeRenderVertexStream_Platform&) = delete;
    KeRenderVertexStream_Platform& operator=(const KeRenderVertexStream_Platform&) = delete;

    // Sizes the CPU copy for the packet (grows only, never replaces data it does
    // not own) and builds the buffer. Returns 1, or 0 when the size overflows or
    // the copy could not be allocated (the stream then has no data and no buffer).
    unsigned int RenderThreadCreate(KeRenderContext& context, KeRenderVertexStreamPacket* packet);
    // Builds the GL buffer from the CPU copy (see the source for which streams get one).
    void RenderThreadRestore(KeRenderContext& context);
    // Deletes the GL buffer (the CPU copy stays) and drops any lock.
    void RenderThreadRelease(KeRenderContext& context);

    // Hands out the CPU copy from vertex first on. count 0xFFFFFFFF means "to the
    // end". Refused (outLock.m_pData null, returns 0) when already locked, when the
    // data is not owned or the range runs past the stream.
    unsigned int RenderThreadLock(KeRenderContext& context, uint32_t first, uint32_t count,
                                  KeRenderVertexStreamLock& outLock);
    // Ends a lock and uploads count vertices from the locked offset (0xFFFFFFFF:
    // the whole stream, cut at its end; 0: nothing). No effect when not locked.
    void RenderThreadUnlock(KeRenderContext& context, uint32_t count);
    // Binds the buffer and points every element of stream 0 at it.
    void RenderThreadSet(KeRenderContext& context, unsigned int stream, const KeRenderVertexDeclaration* declaration,
                         uint32_t baseVertex);

    // Registry hooks (object = this half).
    static void RenderThreadRestoreManagedResource(KeRenderContext& context, void* object);
    static void RenderThreadReleaseManagedResource(KeRenderContext& context, void* object);
    static void RenderThreadReleaseVertexBuffer(KeRenderContext& context, ReleaseMSG* message);

    // Bytes the packet describes (count x stride), 0 without a packet; sets
    // outOverflow when the product does not fit 32 bits.
    uint32_t GetNeededSize(uint32_t* outOverflow = nullptr) const;
    uint32_t IsLocked() const { return (m_lock & k_lockedBit) != 0; }
    uint32_t OwnsData() const { return m_allocSize != k_notOwned; }
    uint32_t HasBufferObject() const { return m_name != 0 && m_name != k_clientMemory; }

    uint8_t* m_pData;
    KeRenderVertexStreamPacket* m_pPacket;
    uint32_t m_name;
    uint32_t m_lock;
    uint32_t m_allocSize;
    uint32_t m_pad;
};
