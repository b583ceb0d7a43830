#pragma once

#include "engine/core/KeCoreRefCounted.h"

#include <cstdint>

// One vertex element of a declaration: which stream it comes from, where in the
// vertex it sits and how many components of which type it has. Elements live in
// arrays (KeRenderVertexDeclarationPacket::Create); the count word of the first
// element counts references to the whole array. 16 bytes, also the chunk layout.
// Usage and usage index are carried for tools; GL ES reads neither, it binds
// attributes by element position.
//
// Component types: 0 unsigned byte, 1 short, 2 unsigned byte normalised,
// 3 short normalised, 4 and 5 float, 6 float (normalised flag, no effect).
class KeRenderVertexDeclarationStream : public KeCoreRefCounted<KeRenderVertexDeclarationStream>
{
public:
    static constexpr uint32_t k_typeCount = 7;

    void Create(unsigned short stream, unsigned short offset, unsigned char type, unsigned char count,
                unsigned char usage, unsigned char usageIndex);

    // Bytes of one component of the type; 0 for a type outside 0-6.
    static uint32_t GetComponentSize(uint32_t type);

    uint32_t m_unused = 0;
    uint16_t m_stream = 0;
    uint16_t m_offset = 0;
    uint8_t m_type = 0;
    uint8_t m_count = 0;
    uint8_t m_usage = 0;
    uint8_t m_usageIndex = 0;
};
