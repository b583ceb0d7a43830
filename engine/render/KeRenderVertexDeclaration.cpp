/*
 * Builds vertex layouts from tables or packets, sums the vertex size of a stream, and checks and
 * writes the chunk form of the same object. Run-time declarations share the packet's counted
 * element array, while loaded ones point into their own payload. WriteChunk and ValidateResource
 * must agree with the class on byte offsets, so a change to the members has to be carried through
 * all three.
 */
#include "engine/render/KeRenderVertexDeclaration.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/core/KeNameHash.h"
#include "engine/resource/KeResourceChunkWriter.h"

#include <cstring>

static_assert(sizeof(KeRenderVertexDeclaration) == KeRenderVertexDeclaration::k_imageSize, "chunk image size");

KeCoreRefPtr<KeRenderVertexDeclaration> KeRenderVertexDeclaration::RenderThreadCreateFromTable(
    KeRenderContext& context, const Element* elements, uint32_t count)
{
    KeRenderVertexDeclarationPacket packet;
    // A count of 0 succeeds with a null array and gives an empty declaration; a null array is an
    // error only for a nonzero count.
    if (!packet.Create(count) || (count != 0 && !packet.m_elements))
        return KeCoreRefPtr<KeRenderVertexDeclaration>();
    for (uint32_t i = 0; i < count; ++i)
    {
        const Element& e = elements[i];
        packet.m_elements.Get()[i].Create(e.m_stream, e.m_offset, e.m_type, e.m_count, e.m_usage, e.m_usageIndex);
    }
    KeCoreRefPtr<KeRenderVertexDeclaration> declaration(KeCoreAllocator::New<KeRenderVertexDeclaration>());
    if (declaration)
        declaration->RenderThreadCreate(context, &packet);
    return declaration;
}

void KeRenderVertexDeclaration::RenderThreadCreate(KeRenderContext&, KeRenderVertexDeclarationPacket* packet)
{
    if (!packet)
    {
        m_elements = nullptr;
        m_count = 0;
        return;
    }
    // Takes a further reference, so the array outlives the packet, which is a local in
    // RenderThreadCreateFromTable.
    m_elements = packet->m_elements;
    // Without an array the count is forced to 0, so the two members never disagree.
    m_count = packet->m_elements ? packet->m_count : 0u;
}

uint32_t KeRenderVertexDeclaration::RenderThreadGetStride(KeRenderContext&, unsigned int stream) const
{
    return GetStride(stream);
}

uint32_t KeRenderVertexDeclaration::GetStride(unsigned int stream) const
{
    const KeRenderVertexDeclarationStream* elements = m_elements.Get();
    uint32_t stride = 0;
    for (uint32_t i = 0; elements && i < m_count; ++i)
    {
        // Three floats (type 4) and four normalised bytes (type 2) give 3 x 4 + 4 x 1 = 16.
        // Element offsets are not looked at, so padding between elements is not counted.
        if (elements[i].m_stream == stream)
            stride += uint32_t(elements[i].m_count) * KeRenderVertexDeclarationStream::GetComponentSize(elements[i].m_type);
    }
    return stride;
}

uint32_t KeRenderVertexDeclaration::ValidateResource(const void* payload, uint32_t payloadSize, const void*, uint32_t)
{
    if (!payload || payloadSize < k_imageSize)
        return 0;
    const uint8_t* bytes = static_cast<const uint8_t*>(payload);
    const KeRenderVertexDeclaration* image = static_cast<const KeRenderVertexDeclaration*>(payload);
    if (image->GetRefCount() != KeCoreRefCounted<KeRenderVertexDeclaration>::k_notCounted)
        return 0;
    const uint8_t* elements = reinterpret_cast<const uint8_t*>(image->m_elements.Get());
    // Widened to 64 bits so that the size product below cannot wrap: 0x10000000 elements of 16
    // bytes would come to 0 in 32 bits and pass the bounds check.
    const uint64_t count = image->m_count;
    if (count == 0)
        return elements == nullptr ? 1u : 0u;
    // The array must lie inside the payload, after the object, aligned, and be
    // marked as loaded data so no reference ever frees it.
    if (elements < bytes + k_imageSize || elements > bytes + payloadSize)
        return 0;
    const uint64_t offset = uint64_t(elements - bytes);
    if ((offset % 8) != 0 || offset + count * sizeof(KeRenderVertexDeclarationStream) > payloadSize)
        return 0;
    const KeRenderVertexDeclarationStream* array = image->m_elements.Get();
    // Only the first element is tested, since its count word stands for the whole array.
    if (array[0].GetRefCount() != KeCoreRefCounted<KeRenderVertexDeclarationStream>::k_notCounted)
        return 0;
    for (uint64_t i = 0; i < count; ++i)
    {
        // A type outside the table has component size 0 and would silently shorten the stride.
        if (array[i].m_type >= KeRenderVertexDeclarationStream::k_typeCount)
            return 0;
    }
    return 1;
}

uint32_t KeRenderVertexDeclaration::WriteChunk(KeResourceChunkWriter& writer, const char* name,
                                              const KeRenderVertexDeclarationStream* elements, uint32_t count)
{
    if (count != 0 && !elements)
        return 0;
    if (!writer.BeginObject(KeNameHash("KeRenderVertexDeclaration"), 0, name))
        return 0;
    // BeginObject laid out the count word and the name (32 bytes).
    writer.Alloc(k_imageSize - 32, 8);
    // Offsets count from the start of the object: m_elements is at 32 and m_count at 40.
    writer.PutU32(40, count);
    if (count != 0)
    {
        const uint32_t array = writer.Alloc(count * uint32_t(sizeof(KeRenderVertexDeclarationStream)), 16);
        writer.PutPointer(32, array);
        for (uint32_t i = 0; i < count; ++i)
        {
            // Elements lie 16 bytes apart, with the fields after the count word and m_unused: for
            // i = 2 the stream number goes to array + 32 + 8.
            const uint32_t at = array + i * uint32_t(sizeof(KeRenderVertexDeclarationStream));
            writer.PutU32(at, i == 0 ? KeCoreRefCounted<KeRenderVertexDeclarationStream>::k_notCounted : 0u);
            writer.PutU16(at + 8, elements[i].m_stream);
            writer.PutU16(at + 10, elements[i].m_offset);
            writer.PutU8(at + 12, elements[i].m_type);
            writer.PutU8(at + 13, elements[i].m_count);
            writer.PutU8(at + 14, elements[i].m_usage);
            writer.PutU8(at + 15, elements[i].m_usageIndex);
        }
    }
    return writer.EndChunk();
}
