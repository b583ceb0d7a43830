#pragma once

#include "engine/render/eKeRenderIndexType.h"

#include <cstdint>

// What an index stream is made from; also stored, as is, inside the stream and
// its chunk image (16 bytes). m_type holds an eKeRenderIndexType.
struct KeRenderIndexStreamPacket
{
    uint32_t m_indexCount = 0;
    uint32_t m_type = eKeRenderIndexType_16;
    uint32_t m_dynamic = 1; // nonzero: the CPU rewrites the contents
    uint32_t m_unused = 0;
};
static_assert(sizeof(KeRenderIndexStreamPacket) == 16, "stored in stream images");
