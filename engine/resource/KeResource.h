#pragma once

#include <cstdint>

class KeFileHandle;
class KeResourceLoadEvent;

// One file of a resource entry: its bytes (16-byte aligned, owned), the size
// the file had when opened, and the handle that reads it (owned). The event is
// the entry's, shared by all its files.
struct KeResource
{
    uint8_t* m_pData = nullptr;
    uint32_t m_size = 0;
    KeFileHandle* m_pHandle = nullptr;
    KeResourceLoadEvent* m_pEvent = nullptr;
};
