#pragma once

#include <cstdint>
#include <vector>

class KeRenderContext;

// The smoke test's scene: a cleared back buffer with one colour-interpolated
// triangle, drawn and read back entirely by queued render tasks. Lives on the
// tool's stack; the tool flushes the render manager before it goes away.
class KeRenderSmokeScene
{
public:
    KeRenderSmokeScene(uint32_t width, uint32_t height);

    void RenderThreadCreate(KeRenderContext& context);
    // Clears, draws the triangle and copies the back buffer into m_pixels.
    void RenderThreadDraw(KeRenderContext& context);
    void RenderThreadDestroy(KeRenderContext& context);

    uint32_t m_width;
    uint32_t m_height;
    uint32_t m_created;   // 1 when the program and vertex buffer were built
    uint32_t m_readBack;  // 1 when m_pixels holds the frame
    std::vector<uint8_t> m_pixels; // RGBA8, rows bottom-up

private:
    uint32_t m_program;
    uint32_t m_vertexBuffer;
};
