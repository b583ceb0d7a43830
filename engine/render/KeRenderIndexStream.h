#pragma once

#include "engine/core/KeCoreRefCounted.h"
#include "engine/render/KeRenderIndexStreamLock.h"
#include "engine/render/KeRenderIndexStreamPacket.h"
#include "engine/render/linux/KeRenderIndexStream_Platform.h"

#include <cstdint>

class KeRenderContext;
class KeResourceChunkWriter;

// An index buffer with a CPU copy: created at run time from a packet (counted,
// KeCoreAllocator::New, usually through KeRenderPrimitivePacket) or loaded in
// place from a chunk whose image is this object (count 0xFFFFFFFF, contents in the
// .gpu block, never lockable). Indices are stored 16-bit or 8-bit (32-bit requests
// become 16-bit). Dynamic streams with their own data are drawn from client memory; all others get a GL buffer, rebuilt from the CPU copy after a
// context loss through the managed-resource registry.
//
// RenderThread... functions on the render thread. Construction and destruction
// on any thread: the destructor leaves the registry and queues the GL delete.
class KeRenderIndexStream : public KeCoreRefCounted<KeRenderIndexStream>
{
public:
    static constexpr uint32_t k_imageSize = 56;

    // Count 0, 16-bit, dynamic.
    KeRenderIndexStream();

    // Copies the packet and builds storage and buffer. Returns 1, or 0 when the
    // type is unknown, the size overflows or memory runs out (the stream then
    // holds no indices).
    unsigned int RenderThreadCreate(KeRenderContext& context, KeRenderIndexStreamPacket* packet);
    // count indices from first (0xFFFFFFFF: to the end); see the platform half.
    unsigned int RenderThreadLock(KeRenderContext& context, unsigned int first, unsigned int count,
                                  KeRenderIndexStreamLock& outLock)
    {
        return m_platform.RenderThreadLock(context, first, count, outLock);
    }
    void RenderThreadUnlock(KeRenderContext& context, unsigned int count) { m_platform.RenderThreadUnlock(context, count); }
    // Binds the element buffer for drawing.
    void RenderThreadSet(KeRenderContext& context) { m_platform.RenderThreadSet(context); }
    // Bytes per stored index (2 or 1).
    uint32_t GetElementSize() const { return m_platform.GetElementSize(); }

    // Chunk registration of a loaded image (queued by the handler table).
    void RegisterResource(KeRenderContext& context, void*);
    void UnRegisterResource(KeRenderContext& context, void*);
    // Checks a relocated chunk image: size, not counted, packet pointer at its own
    // copy, 16-bit or 8-bit, data not owned and inside the chunk's .gpu bytes, no
    // buffer, no lock.
    // Returns 1 when sound.
    static uint32_t ValidateResource(const void* payload, uint32_t payloadSize, const void* gpu, uint32_t gpuSize);

    // Writes a stream chunk: the image with count, type (16-bit or 8-bit) and
    // dynamic, its indices in the .gpu block. Stream chunks carry no name; they
    // are reached through the objects that refer to them. Returns the writer's
    // EndChunk result, 0 for another type, short data or an overflowing size.
    static uint32_t WriteChunk(KeResourceChunkWriter& writer, uint32_t indexCount, eKeRenderIndexType type,
                               uint32_t dynamic, const uint8_t* data, uint32_t dataSize);

    const KeRenderIndexStreamPacket& GetPacket() const { return m_packet; }

    uint32_t m_pad0;
    KeRenderIndexStreamPacket m_packet;
    KeRenderIndexStream_Platform m_platform;
};
