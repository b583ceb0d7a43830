#pragma once

#include <cstdint>

// Display set-up handed to KeRenderManager::Open (seven words). The renderer reads
// the width, height and depth-buffer format; the application fills the others
// (refresh rate, an application value, fullscreen) for its own use.
struct KeRenderDisplayParams
{
    uint32_t m_width = 1280;
    uint32_t m_refreshRate = 0;
    uint32_t m_height = 720;
    uint32_t m_appValue = 0;
    uint32_t m_depthFormat = 9;
    uint32_t m_fullscreen = 0;
    uint32_t m_reserved = 0;
};
static_assert(sizeof(KeRenderDisplayParams) == 28, "display parameters are copied as seven words");
