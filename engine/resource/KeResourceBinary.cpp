/*
 * Writes a block of bytes as a one-object chunk and checks such an object's data range; Validate
 * depends on the field offsets WriteChunk lays down.
 */
#include "engine/resource/KeResourceBinary.h"

#include "engine/core/KeNameHash.h"
#include "engine/resource/KeResourceBounds.h"
#include "engine/resource/KeResourceChunkWriter.h"

void KeResourceBinary::RegisterResource(void*, uint32_t, void*, uint32_t, void*)
{
}

uint32_t KeResourceBinary::Validate(const void* payload, uint32_t payloadSize, const void* gpu, uint32_t gpuSize)
{
    // The size field starts at offset 40 and takes 4 bytes, so a shorter payload must be refused
    // before it is read.
    if (payloadSize < 44)
    {
        return 0;
    }
    const KeResourceBinary* object = static_cast<const KeResourceBinary*>(payload);
    if (object->m_size == 0)
    {
        return 1;
    }
    // The data may lie in either block, but must fit wholly inside one.
    return KeResourceBounds::Contains(payload, payloadSize, object->m_pData, object->m_size) ||
           KeResourceBounds::Contains(gpu, gpuSize, object->m_pData, object->m_size);
}

uint32_t KeResourceBinary::WriteChunk(KeResourceChunkWriter& writer, const char* name, const void* bytes, uint32_t size)
{
    writer.BeginObject(KeNameHash(k_TypeName), 0, name);
    const uint32_t fields = writer.Alloc(16, 8);  // data pointer at 32, size at 40
    const uint32_t data = writer.Alloc(size, 16);
    writer.PutBytes(data, bytes, size);
    writer.PutPointer(fields, data);
    writer.PutU32(fields + 8, size);
    return writer.EndChunk();
}
