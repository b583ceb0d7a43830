#include "engine/render/linux/KeRenderFrameFence_Platform.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>
#include <SDL.h>

#include <cstring>

namespace
{
// Entry points come through SDL, which already loaded EGL for its headless
// driver, so the engine links no EGL library of its own.
template <typename Function>
Function LoadEntry(const char* name)
{
    return reinterpret_cast<Function>(SDL_GL_GetProcAddress(name));
}

unsigned int ListHas(const char* list, const char* name)
{
    if (!list)
        return 0;
    const size_t length = std::strlen(name);
    for (const char* p = std::strstr(list, name); p; p = std::strstr(p + 1, name))
    {
        const bool starts = p == list || p[-1] == ' ';
        const bool ends = p[length] == 0 || p[length] == ' ';
        if (starts && ends)
            return 1;
    }
    return 0;
}
} // namespace

KeRenderFrameFence_Platform& KeRenderFrameFence_Platform::GetHeadless()
{
    static KeRenderFrameFence_Platform s_fence;
    return s_fence;
}

KeRenderFrameFence_Platform::KeRenderFrameFence_Platform()
    : m_glContext(nullptr), m_eglDisplay(nullptr), m_pendingSync(nullptr), m_createSync(nullptr),
      m_clientWaitSync(nullptr), m_destroySync(nullptr), m_usesFences(0)
{
}

unsigned int KeRenderFrameFence_Platform::RenderThreadLoad()
{
    m_usesFences = 0;
    m_eglDisplay = nullptr;
    const auto getCurrentDisplay = LoadEntry<PFNEGLGETCURRENTDISPLAYPROC>("eglGetCurrentDisplay");
    const auto queryString = LoadEntry<PFNEGLQUERYSTRINGPROC>("eglQueryString");
    if (!getCurrentDisplay || !queryString)
        return 0;
    const EGLDisplay display = getCurrentDisplay();
    if (display == EGL_NO_DISPLAY)
        return 0;
    // The EGL fence goes into a GL ES command stream only where GL says so.
    const char* glExtensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    if (!ListHas(queryString(display, EGL_EXTENSIONS), "EGL_KHR_fence_sync") ||
        !ListHas(glExtensions, "GL_OES_EGL_sync"))
        return 0;
    m_createSync = reinterpret_cast<void*>(LoadEntry<PFNEGLCREATESYNCKHRPROC>("eglCreateSyncKHR"));
    m_clientWaitSync = reinterpret_cast<void*>(LoadEntry<PFNEGLCLIENTWAITSYNCKHRPROC>("eglClientWaitSyncKHR"));
    m_destroySync = reinterpret_cast<void*>(LoadEntry<PFNEGLDESTROYSYNCKHRPROC>("eglDestroySyncKHR"));
    if (!m_createSync || !m_clientWaitSync || !m_destroySync)
        return 0;
    m_eglDisplay = display;
    m_usesFences = 1;
    return 1;
}

void KeRenderFrameFence_Platform::RenderThreadWaitPending()
{
    if (!m_pendingSync)
        return;
    const EGLDisplay display = static_cast<EGLDisplay>(m_eglDisplay);
    const EGLSyncKHR sync = static_cast<EGLSyncKHR>(m_pendingSync);
    m_pendingSync = nullptr;
    // The fence was flushed with its frame; the flush bit only guards a
    // driver that held it back.
    reinterpret_cast<PFNEGLCLIENTWAITSYNCKHRPROC>(m_clientWaitSync)(display, sync, EGL_SYNC_FLUSH_COMMANDS_BIT_KHR,
                                                                     EGL_FOREVER_KHR);
    reinterpret_cast<PFNEGLDESTROYSYNCKHRPROC>(m_destroySync)(display, sync);
}

void KeRenderFrameFence_Platform::RenderThreadEndFrame(void* glContext)
{
    if (glContext != m_glContext)
    {
        // A fence belongs to the EGL display, which outlives its contexts.
        RenderThreadWaitPending();
        m_glContext = glContext;
        RenderThreadLoad();
    }
    if (!m_usesFences)
    {
        glFinish();
        return;
    }
    const EGLSyncKHR sync = reinterpret_cast<PFNEGLCREATESYNCKHRPROC>(m_createSync)(
        static_cast<EGLDisplay>(m_eglDisplay), EGL_SYNC_FENCE_KHR, nullptr);
    if (sync == EGL_NO_SYNC_KHR)
    {
        RenderThreadWaitPending();
        glFinish();
        return;
    }
    // Hands the frame to the rasteriser now; it draws while the next frame is
    // recorded.
    glFlush();
    RenderThreadWaitPending();
    m_pendingSync = sync;
}

void KeRenderFrameFence_Platform::RenderThreadWaitAll()
{
    RenderThreadWaitPending();
    m_glContext = nullptr;
}
