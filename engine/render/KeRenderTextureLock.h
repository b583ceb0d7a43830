#pragma once

#include <cstdint>

// CPU access to one face of a texture's level 0, filled by
// KeRenderTexture::RenderThreadLock and handed back to RenderThreadUnlock. A null
// data pointer means there is nothing to write (render targets keep no copy).
struct KeRenderTextureLock
{
    uint32_t m_pitch = 0; // bytes per row
    uint8_t* m_pData = nullptr;
    uint32_t m_locked = 0; // 1 after every lock
};
