#pragma once

#include "engine/core/KeStringT.h"

#include <cstdint>

// One entry of a directory listing (KeFileManager::GetDirectoryContents).
struct KeFileDirEnumContent
{
    KeStringT<char> m_name;
    uint32_t m_isFile = 0;  // 1 unless the entry is a directory
};
