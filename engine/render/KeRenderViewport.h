#pragma once

#include <cstdint>

// A viewport in pixels from the lower-left corner with its depth range. The
// leading word is cleared whenever the manager builds a viewport; nothing on this
// platform reads it.
struct KeRenderViewport
{
    uint32_t m_flags = 0;
    int32_t m_x = 0;
    int32_t m_y = 0;
    int32_t m_width = 0;
    int32_t m_height = 0;
    float m_minDepth = 0.0f;
    float m_maxDepth = 1.0f;
};
