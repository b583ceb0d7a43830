/*
 * Joins a vertex buffer's description to the platform half that handles its data and GL buffer,
 * which reads count and stride through a pointer to the packet stored here. Run-time streams are
 * built by RenderThreadCreate; loaded images are checked by ValidateResource, then set up by
 * RegisterResource. WriteChunk lays out the image that ValidateResource expects.
 */
#include "engine/render/KeRenderVertexStream.h"

#include "engine/render/KeRenderContext.h"
#include "engine/render/KeRenderManagedResource.h"
#include "engine/core/KeNameHash.h"
#include "engine/resource/KeResourceChunkWriter.h"

static_assert(sizeof(KeRenderVertexStream) == KeRenderVertexStream::k_imageSize, "chunk image size");

KeRenderVertexStream::KeRenderVertexStream() : m_pad0(0)
{
    m_packet.m_vertexCount = 0;
    m_packet.m_stride = 0;
    m_packet.m_dynamic = 1;
    // Points into this very object, so a bytewise copy would still refer to the source's packet.
    m_platform.m_pPacket = &m_packet;
}

unsigned int KeRenderVertexStream::RenderThreadCreate(KeRenderContext& context, KeRenderVertexStreamPacket* packet)
{
    // A null packet keeps the stored one, which after construction describes an empty dynamic
    // stream.
    if (packet)
        m_packet = *packet;
    return m_platform.RenderThreadCreate(context, &m_packet);
}

void KeRenderVertexStream::RegisterResource(KeRenderContext& context, void*)
{
    m_platform.RenderThreadRestore(context);
    // The registry is given the platform half, not the stream, so UnRegisterResource must pass the
    // same address.
    if (g_pKeRenderManagedResource)
        g_pKeRenderManagedResource->RegisterResource(&m_platform, 0);
}

void KeRenderVertexStream::UnRegisterResource(KeRenderContext& context, void*)
{
    m_platform.RenderThreadRelease(context);
    if (g_pKeRenderManagedResource)
        g_pKeRenderManagedResource->UnregisterResource(&m_platform, 0);
}

uint32_t KeRenderVertexStream::ValidateResource(const void* payload, uint32_t payloadSize, const void* gpu,
                                                uint32_t gpuSize)
{
    if (!payload || payloadSize < k_imageSize)
        return 0;
    const KeRenderVertexStream* image = static_cast<const KeRenderVertexStream*>(payload);
    const KeRenderVertexStream_Platform& platform = image->m_platform;
    if (image->GetRefCount() != k_notCounted || platform.m_pPacket != &image->m_packet ||
        platform.m_allocSize != KeRenderVertexStream_Platform::k_notOwned || platform.m_name != 0 ||
        platform.m_lock != 0)
        return 0;
    // In 32 bits, 65536 vertices of 65536 bytes would wrap to 0 and pass as an empty stream.
    const uint64_t bytes = uint64_t(image->m_packet.m_vertexCount) * image->m_packet.m_stride;
    if (bytes == 0)
        return 1;
    const uint8_t* data = platform.m_pData;
    const uint8_t* begin = static_cast<const uint8_t*>(gpu);
    if (!begin || !data || data < begin || data > begin + gpuSize)
        return 0;
    // With data 16 bytes into the block, 100 vertices of 12 bytes need a gpuSize of at least 1216.
    return uint64_t(data - begin) + bytes <= gpuSize ? 1u : 0u;
}

uint32_t KeRenderVertexStream::WriteChunk(KeResourceChunkWriter& writer, uint32_t vertexCount, uint32_t stride,
                                          uint32_t dynamic, const uint8_t* data, uint32_t dataSize)
{
    const uint64_t bytes = uint64_t(vertexCount) * stride;
    if (bytes > 0xFFFFFFF0ull || bytes > dataSize || (bytes != 0 && !data))
        return 0;
    if (!writer.BeginObject(KeNameHash("KeRenderVertexStream"), 0, nullptr))
        return 0;
    writer.Alloc(k_imageSize - 32, 8);
    // The packet fills bytes 8 to 23 of the image and the platform half starts at 24.
    writer.PutU32(8, vertexCount);
    writer.PutU32(12, stride);
    writer.PutU32(16, dynamic);
    writer.PutU32(20, 0);
    if (bytes != 0)
        writer.PutGpuPointer(24, writer.AppendGpu(data, uint32_t(bytes), 16));
    // Aims the packet pointer at offset 8 of this same image, as ValidateResource demands.
    writer.PutPointer(32, 8);
    writer.PutU32(48, KeRenderVertexStream_Platform::k_notOwned);
    return writer.EndChunk();
}
