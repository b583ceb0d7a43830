#pragma once

#include <cstdint>
#include <string>
#include <vector>

class KeRenderContext;
class KeUIRenderer;

// One headless frame of a UI tree: on the render thread it clears the back
// buffer, draws what the canvas's renderer gathered in the previous frame and
// reads the pixels back (rows bottom first). Owned by the keui tool's stack;
// every task naming it must have run before it goes.
class KeUIDrawShot
{
public:
    KeUIDrawShot(KeUIRenderer& renderer, uint32_t width, uint32_t height)
        : m_renderer(renderer), m_width(width), m_height(height)
    {
    }

    void RenderThreadDraw(KeRenderContext& context);
    // Writes the read-back frame as an RGBA PNG. Returns 1, or 0 with a message.
    uint32_t WritePng(const std::string& path, std::string& outError) const;

    uint32_t m_readBack = 0;
    std::vector<uint8_t> m_pixels;

private:
    KeUIRenderer& m_renderer;
    uint32_t m_width;
    uint32_t m_height;
};
