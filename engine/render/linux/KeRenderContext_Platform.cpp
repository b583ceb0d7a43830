/*
 * Resets the record of GL bindings to unknown and attaches or detaches the SDL GL context on the
 * calling thread, noting the outcome in m_contextCurrent.
 */
#include "engine/render/linux/KeRenderContext_Platform.h"

#include <SDL.h>

KeRenderContext_Platform::KeRenderContext_Platform()
    : m_pWindow(nullptr), m_glContext(nullptr), m_contextCurrent(0), m_backBufferFramebuffer(k_none),
      m_textureUnits(k_maxTextureUnits)
{
    Reset();
}

void KeRenderContext_Platform::Reset()
{
    // Zero is a valid GL binding, so it could not stand for unknown here.
    m_boundArrayBuffer = k_none;
    m_boundFramebuffer = k_none;
    m_boundElementBuffer = k_none;
    m_currentProgram = k_none;
    m_activeTextureUnit = k_none;
    for (uint32_t i = 0; i < k_maxTextureUnits; ++i)
    {
        m_boundTextures[i] = k_none;
        m_vertexAttributes[i] = 0;
    }
}

void KeRenderContext_Platform::MakeGLCurrentContext()
{
    // Cleared first, so both the early return and a refusal by SDL leave it 0.
    m_contextCurrent = 0;
    if (!m_glContext || !m_pWindow)
        return;
    if (SDL_GL_MakeCurrent(m_pWindow, static_cast<SDL_GLContext>(m_glContext)) == 0)
        m_contextCurrent = 1;
}

void KeRenderContext_Platform::ReleaseGLCurrentContext()
{
    if (m_pWindow)
        SDL_GL_MakeCurrent(m_pWindow, nullptr);
    m_contextCurrent = 0;
}
