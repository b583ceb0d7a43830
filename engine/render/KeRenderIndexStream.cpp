/*
 * Connects an index stream's packet to its platform half, which does the buffer work, and handles
 * the stream's chunk form. WriteChunk lays the image out byte by byte and ValidateResource accepts
 * just that layout once pointers are relocated, so the two must change together with the class.
 * RegisterResource and UnRegisterResource tie a loaded image to the managed-resource registry.
 */
#include "engine/render/KeRenderIndexStream.h"

#include "engine/render/KeRenderContext.h"
#include "engine/render/KeRenderManagedResource.h"
#include "engine/core/KeNameHash.h"
#include "engine/resource/KeResourceChunkWriter.h"

static_assert(sizeof(KeRenderIndexStream) == KeRenderIndexStream::k_imageSize, "chunk image size");

KeRenderIndexStream::KeRenderIndexStream() : m_pad0(0)
{
    m_packet.m_indexCount = 0;
    m_packet.m_type = eKeRenderIndexType_16;
    m_packet.m_dynamic = 1;
    // Points into this same object, so a bytewise copy would still refer to the old stream's
    // packet.
    m_platform.m_pPacket = &m_packet;
}

unsigned int KeRenderIndexStream::RenderThreadCreate(KeRenderContext& context, KeRenderIndexStreamPacket* packet)
{
    // A null packet keeps the values already held.
    if (packet)
        m_packet = *packet;
    return m_platform.RenderThreadCreate(context, &m_packet);
}

void KeRenderIndexStream::RegisterResource(KeRenderContext& context, void*)
{
    m_platform.RenderThreadRestore(context);
    // The registry may not be open. Level 0 must match the one used when unregistering, or the
    // entry would stay behind.
    if (g_pKeRenderManagedResource)
        g_pKeRenderManagedResource->RegisterResource(&m_platform, 0);
}

void KeRenderIndexStream::UnRegisterResource(KeRenderContext& context, void*)
{
    m_platform.RenderThreadRelease(context);
    if (g_pKeRenderManagedResource)
        g_pKeRenderManagedResource->UnregisterResource(&m_platform, 0);
}

uint32_t KeRenderIndexStream::ValidateResource(const void* payload, uint32_t payloadSize, const void* gpu,
                                                uint32_t gpuSize)
{
    if (!payload || payloadSize < k_imageSize)
        return 0;
    const KeRenderIndexStream* image = static_cast<const KeRenderIndexStream*>(payload);
    const KeRenderIndexStream_Platform& platform = image->m_platform;
    if (image->GetRefCount() != k_notCounted || platform.m_pPacket != &image->m_packet ||
        platform.m_allocSize != KeRenderIndexStream_Platform::k_notOwned || platform.m_name != 0 ||
        platform.m_lock != 0)
        return 0;
    // Streams are only ever stored 16-bit or 8-bit; a 32-bit word would be drawn as bytes.
    const uint32_t type = image->m_packet.m_type;
    if (type != eKeRenderIndexType_16 && type != eKeRenderIndexType_8)
        return 0;
    // Widened to 64 bits because a large count times 2 can exceed 32 bits.
    const uint64_t bytes = uint64_t(image->m_packet.m_indexCount) * (type == eKeRenderIndexType_16 ? 2u : 1u);
    // An empty stream passes without a look at its data pointer, which WriteChunk leaves unset in
    // that case.
    if (bytes == 0)
        return 1;
    const uint8_t* data = platform.m_pData;
    const uint8_t* begin = static_cast<const uint8_t*>(gpu);
    if (!begin || !data || data < begin || data > begin + gpuSize)
        return 0;
    // With 100 GPU bytes, six 16-bit indices at offset 90 would end at 102 and are refused.
    return uint64_t(data - begin) + bytes <= gpuSize ? 1u : 0u;
}

uint32_t KeRenderIndexStream::WriteChunk(KeResourceChunkWriter& writer, uint32_t indexCount, eKeRenderIndexType type,
                                         uint32_t dynamic, const uint8_t* data, uint32_t dataSize)
{
    if (type != eKeRenderIndexType_16 && type != eKeRenderIndexType_8)
        return 0;
    const uint64_t bytes = uint64_t(indexCount) * (type == eKeRenderIndexType_16 ? 2u : 1u);
    // The upper limit also makes the 32-bit cast of the size below lossless.
    if (bytes > 0xFFFFFFF0ull || bytes > dataSize || (bytes != 0 && !data))
        return 0;
    if (!writer.BeginObject(KeNameHash("KeRenderIndexStream"), 0, nullptr))
        return 0;
    writer.Alloc(k_imageSize - 32, 8);
    writer.PutU32(8, indexCount);
    writer.PutU32(12, uint32_t(type));
    writer.PutU32(16, dynamic);
    writer.PutU32(20, 0);
    if (bytes != 0)
        writer.PutGpuPointer(24, writer.AppendGpu(data, uint32_t(bytes), 16));
    // Offset 32 is the platform half's packet pointer and 8 is the image's own packet, as the
    // validator demands.
    writer.PutPointer(32, 8);
    writer.PutU32(48, KeRenderIndexStream_Platform::k_notOwned);
    return writer.EndChunk();
}
