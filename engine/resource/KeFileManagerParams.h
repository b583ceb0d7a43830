#pragma once

#include <cstdint>

// What KeFileManager::Open is given; the file manager reads nothing from it.
struct KeFileManagerParams
{
    uint32_t m_reserved = 0;
};
