#pragma once

#include "engine/core/KeCoreRefCounted.h"
#include "engine/core/KeStringT.h"
#include "engine/core/KeVector4.h"

#include <cstdint>

class KeResourceChunkWriter;

// An 8-bit height grid stored in a pack: sample 0 is the lower bound's height
// (y), 255 the upper bound's. Lives in place inside the loaded pack; read by
// the track generator from any thread while the pack is loaded.
class KeResourceHeightMap : public KeCoreRefCounted<KeResourceHeightMap>
{
public:
    static constexpr const char* k_TypeName = "KeResourceHeightMap";

    // Height at the sample (x, y); coordinates are clamped to the grid (the
    // upper clamp first, so an empty grid reads sample 0 and then yields the
    // lower bound's height without reading past its samples).
    float GetRawValue(int32_t x, int32_t y) const;
    uint32_t GetWidth() const { return m_width; }
    uint32_t GetHeight() const { return m_height; }

    static void RegisterResource(void* payload, uint32_t payloadSize, void* gpu, uint32_t gpuSize, void* context);
    // 1 when width * height samples lie inside the payload or the .gpu bytes.
    static uint32_t Validate(const void* payload, uint32_t payloadSize, const void* gpu, uint32_t gpuSize);
    static uint32_t WriteChunk(KeResourceChunkWriter& writer, const char* name, const KeVector4& lower,
                               const KeVector4& upper, const uint8_t* samples, uint16_t width, uint16_t height);

    KeStringT<char> m_name;
    KeVector4 m_lower;
    KeVector4 m_upper;
    const uint8_t* m_pSamples;
    uint16_t m_width;
    uint16_t m_height;
};
