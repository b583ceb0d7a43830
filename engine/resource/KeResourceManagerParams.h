#pragma once

#include <cstdint>

// What KeResourceManager::Open is given.
struct KeResourceManagerParams
{
    // Chunks registered per pass beyond the first one (500: a pass handles 501).
    uint32_t m_chunksPerPass = 500;
};
