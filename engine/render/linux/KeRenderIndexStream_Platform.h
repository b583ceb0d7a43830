#pragma once

#include "engine/render/KeRenderIndexStreamLock.h"
#include "engine/render/KeRenderIndexStreamPacket.h"

#include <cstdint>

class KeRenderContext;

// The GL ES half of an index stream: the CPU copy, the GL element buffer built from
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
class KeRenderIndexStream_Platform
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

    KeRenderIndexStream_Platform();
    ~KeRenderIndexStream_Platform();
    KeRenderIndexStream_Platform(const KeRenderIndexStream_Platform&) = delete;
    KeRenderIndexStream_Platform& operator=(const KeRenderIndexStream_Platform&) = delete;

    // Turns a 32-bit request into 16-bit storage, sizes the CPU copy for the packet
    // (grows only, never replaces data it does not own) and builds the buffer.
    // Returns 1, or 0 when the type is unknown, the size overflows or the copy
    // could not be allocated (the stream then holds no indices).
    unsigned int RenderThreadCreate(KeRenderContext& context, KeRenderIndexStreamPacket* packet);
    // Builds the GL buffer from the CPU copy (see the source for which streams get one).
    void RenderThreadRestore(KeRenderContext& context);
    // Deletes the GL buffer (the CPU copy stays) and drops any lock.
    void RenderThreadRelease(KeRenderContext& context);

    // Hands out the CPU copy from index first on. count 0xFFFFFFFF means "to the
    // end". Refused (outLock.m_pData null, returns 0) when already locked, when the
    // data is not owned or the range runs past the stream.
    unsigned int RenderThreadLock(KeRenderContext& context, uint32_t first, uint32_t count,
                                  KeRenderIndexStreamLock& outLock);
    // Ends a lock and uploads count indices from the locked offset (0xFFFFFFFF:
    // the whole stream, cut at its end; 0: nothing). No effect when not locked.
    void RenderThreadUnlock(KeRenderContext& context, uint32_t count);
    // Binds the element buffer (element buffer 0 for client memory).
    void RenderThreadSet(KeRenderContext& context);

    // Registry hooks (object = this half).
    static void RenderThreadRestoreManagedResource(KeRenderContext& context, void* object);
    static void RenderThreadReleaseManagedResource(KeRenderContext& context, void* object);
    static void RenderThreadReleaseIndexBuffer(KeRenderContext& context, ReleaseMSG* message);

    // Bytes per stored index for the packet's type: 2 for 16-bit, 1 for 8-bit,
    // 0 for an unknown type.
    uint32_t GetElementSize() const;
    // Bytes the packet describes (count x element size), 0 without a packet; sets
    // outOverflow when the product does not fit 32 bits.
    uint32_t GetNeededSize(uint32_t* outOverflow = nullptr) const;
    uint32_t IsLocked() const { return (m_lock & k_lockedBit) != 0; }
    uint32_t OwnsData() const { return m_allocSize != k_notOwned; }
    uint32_t HasBufferObject() const { return m_name != 0 && m_name != k_clientMemory; }

    uint8_t* m_pData;
    KeRenderIndexStreamPacket* m_pPacket;
    uint32_t m_name;
    uint32_t m_lock;
    uint32_t m_allocSize;
    uint32_t m_pad;
};
