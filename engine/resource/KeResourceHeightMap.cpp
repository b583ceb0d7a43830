/*
 * Turns a grid of 8-bit samples, stored row by row, into heights between two bounds. WriteChunk
 * lays out the bounds, the samples and the grid size. Validate checks the range of samples that
 * GetRawValue later indexes with clamped coordinates.
 */
#include "engine/resource/KeResourceHeightMap.h"

#include "engine/core/KeNameHash.h"
#include "engine/resource/KeResourceBounds.h"
#include "engine/resource/KeResourceChunkWriter.h"

float KeResourceHeightMap::GetRawValue(int32_t x, int32_t y) const
{
    const int32_t w = int32_t(m_width);
    const int32_t h = int32_t(m_height);
    if (x > w - 1)
    {
        x = w - 1;
    }
    if (x < 0)
    {
        x = 0;
    }
    if (y > h - 1)
    {
        y = h - 1;
    }
    if (y < 0)
    {
        y = 0;
    }
    // An empty grid has no sample 0 to read; it reads as the lower bound.
    const float v = (w > 0 && h > 0 && m_pSamples) ? float(m_pSamples[y * w + x]) / 255.0f : 0.0f;
    // With bounds at y 10 and 20, sample 51 gives v = 0.2 and a height of 12.
    return m_upper.y * v + m_lower.y * (1.0f - v);
}

void KeResourceHeightMap::RegisterResource(void*, uint32_t, void*, uint32_t, void*)
{
}

uint32_t KeResourceHeightMap::Validate(const void* payload, uint32_t payloadSize, const void* gpu, uint32_t gpuSize)
{
    // The grid height is the last field read and ends at byte 76 (offset 74 plus 2).
    if (payloadSize < 76)
    {
        return 0;
    }
    const KeResourceHeightMap* map = static_cast<const KeResourceHeightMap*>(payload);
    const uint64_t count = uint64_t(map->m_width) * map->m_height;
    if (count == 0)
    {
        // GetRawValue reads no sample from an empty grid, so the pointer is not checked.
        return 1;
    }
    return KeResourceBounds::Contains(payload, payloadSize, map->m_pSamples, count) ||
           KeResourceBounds::Contains(gpu, gpuSize, map->m_pSamples, count);
}

uint32_t KeResourceHeightMap::WriteChunk(KeResourceChunkWriter& writer, const char* name, const KeVector4& lower,
                                         const KeVector4& upper, const uint8_t* samples, uint16_t width, uint16_t height)
{
    writer.BeginObject(KeNameHash(k_TypeName), 0, name);
    const uint32_t fields = writer.Alloc(48, 16);  // bounds at 32 and 48, samples at 64, size at 72
    writer.PutBytes(fields, &lower, 16);
    writer.PutBytes(fields + 16, &upper, 16);
    // The cast matters: two uint16_t values are multiplied as int, and 65535 * 65535 does not fit
    // in one.
    const uint32_t count = uint32_t(width) * height;
    const uint32_t data = writer.Alloc(count, 16);
    writer.PutBytes(data, samples, count);
    writer.PutPointer(fields + 32, data);
    writer.PutU16(fields + 40, width);
    writer.PutU16(fields + 42, height);
    return writer.EndChunk();
}
