#pragma once

#include <cstdint>

// What a vertex stream is made from; also stored, as is, inside the stream and
// its chunk image (16 bytes).
struct KeRenderVertexStreamPacket
{
    uint32_t m_vertexCount = 0;
    uint32_t m_stride = 0;
    uint32_t m_dynamic = 1; // nonzero: the CPU rewrites the contents
    uint32_t m_unused = 0;
};
static_assert(sizeof(KeRenderVertexStreamPacket) == 16, "stored in stream images");
