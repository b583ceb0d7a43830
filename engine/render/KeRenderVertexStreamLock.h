#pragma once

#include <cstdint>

// Result of locking a vertex stream: the vertex size and where the first locked
// vertex is written. m_pData is null when the lock was refused.
struct KeRenderVertexStreamLock
{
    uint32_t m_stride = 0;
    uint8_t* m_pData = nullptr;
};
