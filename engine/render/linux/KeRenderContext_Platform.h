#pragma once

#include <cstdint>

struct SDL_Window;

// GL ES binding caches of the render context and the GL context it draws with.
// "None" in a cache is 0xFFFFFFFF: nothing is known to be bound. Owned by
// KeRenderContext; render thread only.
class KeRenderContext_Platform
{
public:
    static constexpr uint32_t k_none = 0xFFFFFFFFu;
    static constexpr uint32_t k_maxTextureUnits = 16;

    KeRenderContext_Platform();

    // Forgets every binding; keeps the GL context, back-buffer framebuffer name and
    // the texture unit count.
    void Reset();

    // Makes the stored GL context current on the calling thread. Sets
    // m_contextCurrent to 1 when it did, 0 when there is no context or SDL refused.
    void MakeGLCurrentContext();
    // Makes no context current on this thread; m_contextCurrent becomes 0.
    void ReleaseGLCurrentContext();

    SDL_Window* m_pWindow;
    void* m_glContext; // SDL_GLContext; null when there is no device
    uint32_t m_contextCurrent;
    uint32_t m_boundArrayBuffer;
    uint32_t m_boundFramebuffer;
    uint32_t m_boundElementBuffer;
    uint32_t m_currentProgram;
    uint32_t m_activeTextureUnit;
    uint32_t m_backBufferFramebuffer;
    uint32_t m_textureUnits;
    uint32_t m_boundTextures[k_maxTextureUnits];
    uint32_t m_vertexAttributes[k_maxTextureUnits];
};
