#include "tools/ke-render-smoke/KeRenderSmokeScene.h"

#include "engine/render/KeRenderManager.h"
#include "engine/render/KeRenderTargetClear.h"

#include <GLES2/gl2.h>

#include <cstdio>

namespace
{
const char* const k_vertexShader = "attribute vec2 aPosition;\n"
                                   "attribute vec3 aColour;\n"
                                   "varying vec3 vColour;\n"
                                   "void main() { vColour = aColour; gl_Position = vec4(aPosition, 0.0, 1.0); }\n";
const char* const k_fragmentShader = "precision mediump float;\n"
                                     "varying vec3 vColour;\n"
                                     "void main() { gl_FragColor = vec4(vColour, 1.0); }\n";

// x, y in clip space; r, g, b.
const float k_triangle[] = {-0.8f, -0.8f, 1.0f, 0.0f, 0.0f, 0.8f, -0.8f, 0.0f,
                            1.0f,  0.0f,  0.0f, 0.8f, 0.0f, 0.0f, 1.0f};

GLuint Compile(GLenum type, const char* source)
{
    GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok)
    {
        char log[512] = {};
        glGetShaderInfoLog(shader, sizeof(log), nullptr, log);
        std::fprintf(stderr, "ke-render-smoke: shader: %s\n", log);
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}
} // namespace

KeRenderSmokeScene::KeRenderSmokeScene(uint32_t width, uint32_t height)
    : m_width(width), m_height(height), m_created(0), m_readBack(0), m_program(0), m_vertexBuffer(0)
{
}

void KeRenderSmokeScene::RenderThreadCreate(KeRenderContext&)
{
    const GLuint vertex = Compile(GL_VERTEX_SHADER, k_vertexShader);
    const GLuint fragment = Compile(GL_FRAGMENT_SHADER, k_fragmentShader);
    if (!vertex || !fragment)
        return;
    m_program = glCreateProgram();
    glAttachShader(m_program, vertex);
    glAttachShader(m_program, fragment);
    glBindAttribLocation(m_program, 0, "aPosition");
    glBindAttribLocation(m_program, 1, "aColour");
    glLinkProgram(m_program);
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    GLint linked = 0;
    glGetProgramiv(m_program, GL_LINK_STATUS, &linked);
    if (!linked)
    {
        std::fprintf(stderr, "ke-render-smoke: program did not link\n");
        return;
    }
    GLuint buffer = 0;
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferData(GL_ARRAY_BUFFER, sizeof(k_triangle), k_triangle, GL_STATIC_DRAW);
    m_vertexBuffer = buffer;
    m_created = 1;
}

void KeRenderSmokeScene::RenderThreadDraw(KeRenderContext& context)
{
    if (!m_created || !g_pRenderManager)
        return;
    KeRenderManager& manager = *g_pRenderManager;
    manager.RenderThreadSetRenderTarget(context, manager.GetBackBufferTarget(), nullptr);
    KeRenderViewport viewport;
    viewport.m_width = int32_t(m_width);
    viewport.m_height = int32_t(m_height);
    manager.RenderThreadSetViewport(context, viewport);
    KeRenderTargetClear clear;
    clear.m_flags = KeRenderTargetClear::k_colour | KeRenderTargetClear::k_depth;
    clear.m_red = 0.1f;
    clear.m_green = 0.2f;
    clear.m_blue = 0.4f;
    clear.m_alpha = 1.0f;
    manager.RenderThreadClearRenderTarget(context, &clear);

    // Depth test off and no culling: the triangle is drawn whatever its winding.
    KeRenderBlendState state;
    state.SetCullMode(2);
    state.m_low &= ~(1u << 8);
    manager.RenderThreadSetBlendState(context, state, 0);

    glUseProgram(m_program);
    glBindBuffer(GL_ARRAY_BUFFER, m_vertexBuffer);
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 5 * sizeof(float), nullptr);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 5 * sizeof(float),
                          reinterpret_cast<const void*>(2 * sizeof(float)));
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glDisableVertexAttribArray(0);
    glDisableVertexAttribArray(1);
    // Bindings changed behind the context's caches.
    context.m_platform.m_currentProgram = m_program;
    context.m_platform.m_boundArrayBuffer = m_vertexBuffer;

    m_pixels.assign(size_t(m_width) * m_height * 4, 0);
    m_readBack = manager.GetDisplay().RenderThreadReadPixels(context, 0, 0, int(m_width), int(m_height),
                                                             m_pixels.data());
}

void KeRenderSmokeScene::RenderThreadDestroy(KeRenderContext& context)
{
    if (m_program)
        glDeleteProgram(m_program);
    if (m_vertexBuffer)
    {
        const GLuint buffer = m_vertexBuffer;
        glDeleteBuffers(1, &buffer);
    }
    m_program = 0;
    m_vertexBuffer = 0;
    m_created = 0;
    context.m_platform.Reset();
}
