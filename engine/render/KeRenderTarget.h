#pragma once

#include <cstdint>

// A surface set that draws go into: a GL framebuffer name and its size. The render
// manager owns the back buffer's; off-screen targets come from their owners. Bound
// with KeRenderManager::RenderThreadSetRenderTarget; render thread only.
class KeRenderTarget
{
public:
    uint32_t m_framebuffer = 0;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    // 1 for the back buffer: its framebuffer name may be replaced by sync listeners
    // and it is cleared when first bound after a present.
    uint32_t m_isBackBuffer = 0;
};
