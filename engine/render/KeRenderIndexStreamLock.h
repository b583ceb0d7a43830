#pragma once

#include <cstdint>

// Result of locking an index stream: bytes per index as stored (2 or 1) and
// where the first locked index is written. m_pData is null when the lock was
// refused.
struct KeRenderIndexStreamLock
{
    uint32_t m_elementSize = 0;
    uint8_t* m_pData = nullptr;
};
