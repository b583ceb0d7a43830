#pragma once

#include "engine/core/KeCoreRefCounted.h"
#include "engine/render/KeRenderVertexStreamLock.h"
#include "engine/render/KeRenderVertexStreamPacket.h"
#include "engine/render/linux/KeRenderVertexStream_Platform.h"

#include <cstdint>

class KeRenderContext;
class KeResourceChunkWriter;
class KeRenderVertexDeclaration;

// A vertex buffer with a CPU copy: created at run time from a packet (counted,
// KeCoreAllocator::New, usually through KeRenderPrimitivePacket) or loaded in
// place from a chunk whose image is this object (count 0xFFFFFFFF, contents in the
// .gpu block, never lockable). Dynamic streams with their own data are drawn from
// client memory; all others get a GL buffer, rebuilt from the CPU copy after a
// context loss through the managed-resource registry.
//
// RenderThread... functions on the render thread. Construction and destruction
// on any thread: the destructor leaves the registry and queues the GL delete.
class KeRenderVertexStream : public KeCoreRefCounted<KeRenderVertexStream>
{
public:
    static constexpr uint32_t k_imageSize = 56;

    // Count 0, stride 0, dynamic.
    KeRenderVertexStream();

    // Copies the packet and builds storage and buffer. Returns 1, or 0 when the
    // size overflows or memory runs out (the stream then holds no vertices).
    unsigned int RenderThreadCreate(KeRenderContext& context, KeRenderVertexStreamPacket* packet);
    // count vertices from first (0xFFFFFFFF: to the end); see the platform half.
    unsigned int RenderThreadLock(KeRenderContext& context, unsigned int first, unsigned int count,
                                  KeRenderVertexStreamLock& outLock)
    {
        return m_platform.RenderThreadLock(context, first, count, outLock);
    }
    void RenderThreadUnlock(KeRenderContext& context, unsigned int count) { m_platform.RenderThreadUnlock(context, count); }
    // Only stream 0 binds: the declaration's stream-0 elements become attributes
    // 0.., offset by baseVertex vertices.
    void RenderThreadSet(KeRenderContext& context, unsigned int stream, const KeRenderVertexDeclaration* declaration,
                         unsigned int baseVertex)
    {
        m_platform.RenderThreadSet(context, stream, declaration, baseVertex);
    }

    // Chunk registration of a loaded image (queued by the handler table).
    void RegisterResource(KeRenderContext& context, void*);
    void UnRegisterResource(KeRenderContext& context, void*);
    // Checks a relocated chunk image: size, not counted, packet pointer at its own
    // copy, data not owned and inside the chunk's .gpu bytes, no buffer, no lock.
    // Returns 1 when sound.
    static uint32_t ValidateResource(const void* payload, uint32_t payloadSize, const void* gpu, uint32_t gpuSize);

    // Writes a stream chunk: the image with count, stride and dynamic, its
    // contents (count x stride bytes of data) in the .gpu block. Stream chunks
    // carry no name; they are reached through the objects that refer to them.
    // Returns the writer's EndChunk result, 0 when data is short or the size
    // overflows.
    static uint32_t WriteChunk(KeResourceChunkWriter& writer, uint32_t vertexCount, uint32_t stride, uint32_t dynamic,
                               const uint8_t* data, uint32_t dataSize);

    const KeRenderVertexStreamPacket& GetPacket() const { return m_packet; }

    uint32_t m_pad0;
    KeRenderVertexStreamPacket m_packet;
    KeRenderVertexStream_Platform m_platform;
};
