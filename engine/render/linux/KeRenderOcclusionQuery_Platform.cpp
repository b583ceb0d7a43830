/*
 * Runs boolean occlusion queries through GL entry points that are looked up at run time and held
 * in process-wide pointers. Open fills the pointers, Start makes a name when needed and begins the
 * query, End closes it and GetIsVisible reads the answer. g_pGenQueries doubles as the switch:
 * while it is null no new name is made, but queries that already have one still work through the
 * other pointers.
 */
#include "engine/render/linux/KeRenderOcclusionQuery_Platform.h"

#include "engine/render/KeRenderContext.h"
#include "engine/render/KeRenderManager.h"

#include <SDL.h>

#define GL_GLEXT_PROTOTYPES 0
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

namespace
{
PFNGLGENQUERIESEXTPROC g_pGenQueries = nullptr;
PFNGLDELETEQUERIESEXTPROC g_pDeleteQueries = nullptr;
PFNGLBEGINQUERYEXTPROC g_pBeginQuery = nullptr;
PFNGLENDQUERYEXTPROC g_pEndQuery = nullptr;
PFNGLGETQUERYOBJECTUIVEXTPROC g_pGetQueryObjectuiv = nullptr;

// A context that exists is not enough: GL calls act on the context current on the calling thread.
bool IsContextLive(const KeRenderContext& context)
{
    return context.m_platform.m_glContext != nullptr && context.m_platform.m_contextCurrent != 0;
}
} // namespace

unsigned int KeRenderOcclusionQuery_Platform::Open(KeRenderContext& context)
{
    // Creation goes off before the checks, so an Open that fails leaves no generator from an
    // earlier device.
    Close();
    if (!g_pRenderManager || !g_pRenderManager->m_occlusionQueryExt || !IsContextLive(context))
        return 0;
    g_pDeleteQueries = reinterpret_cast<PFNGLDELETEQUERIESEXTPROC>(SDL_GL_GetProcAddress("glDeleteQueriesEXT"));
    g_pBeginQuery = reinterpret_cast<PFNGLBEGINQUERYEXTPROC>(SDL_GL_GetProcAddress("glBeginQueryEXT"));
    g_pEndQuery = reinterpret_cast<PFNGLENDQUERYEXTPROC>(SDL_GL_GetProcAddress("glEndQueryEXT"));
    g_pGetQueryObjectuiv =
        reinterpret_cast<PFNGLGETQUERYOBJECTUIVEXTPROC>(SDL_GL_GetProcAddress("glGetQueryObjectuivEXT"));
    PFNGLGENQUERIESEXTPROC gen = reinterpret_cast<PFNGLGENQUERIESEXTPROC>(SDL_GL_GetProcAddress("glGenQueriesEXT"));
    // The generator is what enables queries: only set it when every entry point a
    // named query needs is there.
    if (g_pDeleteQueries && g_pBeginQuery && g_pEndQuery && g_pGetQueryObjectuiv)
        g_pGenQueries = gen;
    return g_pGenQueries ? 1u : 0u;
}

void KeRenderOcclusionQuery_Platform::Close()
{
    // The other pointers stay, so that existing names can still be ended, read and deleted while a
    // context is live.
    g_pGenQueries = nullptr;
}

uint32_t KeRenderOcclusionQuery_Platform::IsEnabled()
{
    return g_pGenQueries ? 1u : 0u;
}

void KeRenderOcclusionQuery_Platform::Start(KeRenderContext& context)
{
    if (!IsContextLive(context))
        return;
    if (m_name == 0 && g_pGenQueries)
    {
        GLuint name = 0;
        g_pGenQueries(1, &name);
        m_name = name;
    }
    // GL allows one active query on this target, so each Start needs its End before another query
    // starts.
    if (m_name != 0 && g_pBeginQuery)
        g_pBeginQuery(GL_ANY_SAMPLES_PASSED_EXT, m_name);
}

void KeRenderOcclusionQuery_Platform::End(KeRenderContext& context)
{
    if (m_name != 0 && g_pEndQuery && IsContextLive(context))
        g_pEndQuery(GL_ANY_SAMPLES_PASSED_EXT);
}

uint32_t KeRenderOcclusionQuery_Platform::GetIsVisible(KeRenderContext& context)
{
    // With nothing to ask, the answer leans to visible, and m_result keeps its last value.
    if (m_name == 0 || !g_pGetQueryObjectuiv || !IsContextLive(context))
        return 1;
    GLuint result = 0;
    g_pGetQueryObjectuiv(m_name, GL_QUERY_RESULT_EXT, &result);
    m_result = result;
    return result != 0 ? 1u : 0u;
}

void KeRenderOcclusionQuery_Platform::Destroy(KeRenderContext& context)
{
    if (m_name != 0)
        DeleteQuery(context, m_name);
    // Forgotten even when DeleteQuery could not act, so a stale name is not reused with a later
    // context.
    m_name = 0;
    m_result = 0;
}

void KeRenderOcclusionQuery_Platform::DeleteQuery(KeRenderContext& context, uint32_t name)
{
    if (name == 0 || !g_pDeleteQueries || !IsContextLive(context))
        return;
    const GLuint glName = name;
    g_pDeleteQueries(1, &glName);
}
