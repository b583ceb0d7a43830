#include "engine/render/linux/KeRenderDisplay_Platform.h"

#include "engine/core/KeNameHash.h"
#include "engine/render/linux/KeRenderFrameFence_Platform.h"

#include <GLES2/gl2.h>
#include <SDL.h>

#include <cstdio>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#include <dlfcn.h>
#include <link.h>
#endif

namespace
{
#if defined(__SANITIZE_ADDRESS__)
// The GL driver keeps allocations for the life of the process but is unloaded
// when the display closes, before LeakSanitizer looks: its leaks would then
// name no module and no suppression could tell them from ours. In sanitizer
// builds the driver's libraries stay loaded until the process ends, so that
// scripts/lsan.supp can name them.
int PinDriverLibrary(dl_phdr_info* info, size_t, void*)
{
    static const char* const k_DRIVER_PARTS[] = {"_dri.so", "libgallium", "libEGL_mesa", "libGLX_mesa", "libLLVM"};
    const char* name = info->dlpi_name;
    if (!name || !name[0])
        return 0;
    for (const char* part : k_DRIVER_PARTS)
    {
        if (std::strstr(name, part))
        {
            // RTLD_NOLOAD only finds the library already loaded; RTLD_NODELETE
            // keeps it until the process ends.
            ::dlopen(name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            break;
        }
    }
    return 0;
}

void PinDriverLibraries()
{
    ::dl_iterate_phdr(&PinDriverLibrary, nullptr);
}
#else
void PinDriverLibraries()
{
}
#endif

SDL_Window* g_pAppWindow = nullptr;

// Who initialised SDL video, so that whoever did also shuts it down.
unsigned int InitVideo()
{
    if (SDL_WasInit(SDL_INIT_VIDEO))
        return 0;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
    {
        std::fprintf(stderr, "KeRenderDisplay: SDL video: %s\n", SDL_GetError());
        return 0xFFFFFFFFu;
    }
    return 1;
}

// GL ES 2.0 with a 24-bit depth and 8-bit stencil buffer; must be set before the
// window is made, since on X11 it picks the window's visual.
void SetContextAttributes()
{
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
}

unsigned int g_videoInitByApp = 0;
} // namespace

KeRenderDisplay_Platform::KeRenderDisplay_Platform()
    : m_pWindow(nullptr), m_glContext(nullptr), m_skipNextPresent(0), m_ownsWindow(0)
{
}

KeRenderDisplay_Platform::~KeRenderDisplay_Platform()
{
    ReleaseWindow();
}

unsigned int KeRenderDisplay_Platform::CreateAppWindow(const char* title, uint32_t width, uint32_t height,
                                                       uint32_t fullscreen)
{
    if (g_pAppWindow)
        return 1;
    const unsigned int init = InitVideo();
    if (init == 0xFFFFFFFFu)
        return 0;
    g_videoInitByApp = init;
    SetContextAttributes();
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (fullscreen)
        flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    g_pAppWindow = SDL_CreateWindow(title ? title : "", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, int(width),
                                    int(height), flags);
    if (!g_pAppWindow)
    {
        std::fprintf(stderr, "KeRenderDisplay: cannot create the window: %s\n", SDL_GetError());
        if (g_videoInitByApp)
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
        g_videoInitByApp = 0;
        return 0;
    }
    return 1;
}

void KeRenderDisplay_Platform::DestroyAppWindow()
{
    if (!g_pAppWindow)
        return;
    SDL_DestroyWindow(g_pAppWindow);
    g_pAppWindow = nullptr;
    if (g_videoInitByApp)
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    g_videoInitByApp = 0;
}

SDL_Window* KeRenderDisplay_Platform::GetAppWindow()
{
    return g_pAppWindow;
}

unsigned int KeRenderDisplay_Platform::PrepareWindow(const KeRenderDisplayParams& params)
{
    m_params = params;
    if (m_pWindow)
        return 1;
    if (g_pAppWindow)
    {
        m_pWindow = g_pAppWindow;
        m_ownsWindow = 0;
        return 1;
    }
    const unsigned int init = InitVideo();
    if (init == 0xFFFFFFFFu)
        return 0;
    SetContextAttributes();
    const int width = params.m_width ? int(params.m_width) : 1280;
    const int height = params.m_height ? int(params.m_height) : 720;
    m_pWindow = SDL_CreateWindow("KestaEngine", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height,
                                 SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!m_pWindow)
    {
        std::fprintf(stderr, "KeRenderDisplay: cannot create a window: %s\n", SDL_GetError());
        if (init == 1)
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return 0;
    }
    // Bit 1: the window is ours; bit 2: so was SDL video.
    m_ownsWindow = 1u | (init == 1 ? 2u : 0u);
    return 1;
}

void KeRenderDisplay_Platform::ReleaseWindow()
{
    if (m_pWindow && (m_ownsWindow & 1u))
    {
        SDL_DestroyWindow(m_pWindow);
        if (m_ownsWindow & 2u)
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    m_pWindow = nullptr;
    m_ownsWindow = 0;
}

unsigned int KeRenderDisplay_Platform::RenderThreadCreateContext()
{
    if (m_glContext)
        return 1;
    if (!m_pWindow)
        return 0;
    SDL_GLContext context = SDL_GL_CreateContext(m_pWindow);
    if (!context)
    {
        std::fprintf(stderr, "KeRenderDisplay: no GL ES 2.0 context: %s\n", SDL_GetError());
        return 0;
    }
    m_glContext = context;
    PinDriverLibraries();
    return 1;
}

void KeRenderDisplay_Platform::RenderThreadDestroyContext()
{
    if (!m_glContext)
        return;
    KeRenderFrameFence_Platform::GetHeadless().RenderThreadWaitAll();
    SDL_GL_MakeCurrent(m_pWindow, nullptr);
    SDL_GL_DeleteContext(static_cast<SDL_GLContext>(m_glContext));
    m_glContext = nullptr;
}

void KeRenderDisplay_Platform::AddExtension(const char* name, uint32_t length)
{
    if (!name || length == 0)
        return;
    Extension entry;
    entry.m_hash = KeNameHash(name, length);
    const uint32_t copy = length < sizeof(entry.m_name) - 1 ? length : uint32_t(sizeof(entry.m_name) - 1);
    std::memcpy(entry.m_name, name, copy);
    entry.m_name[copy] = 0;

    unsigned int low = 0;
    unsigned int high = m_extensions.GetCount();
    while (low < high)
    {
        const unsigned int mid = low + (high - low) / 2;
        if (m_extensions[mid].m_hash < entry.m_hash)
            low = mid + 1;
        else
            high = mid;
    }
    if (low < m_extensions.GetCount() && m_extensions[low].m_hash == entry.m_hash)
    {
        m_extensions[low] = entry;
        return;
    }
    if (m_extensions.Add(entry) == 0xFFFFFFFFu)
        return;
    for (unsigned int i = m_extensions.GetCount() - 1; i > low; --i)
        m_extensions[i] = m_extensions[i - 1];
    m_extensions[low] = entry;
}

unsigned int KeRenderDisplay_Platform::HasExtension(const char* name) const
{
    const uint32_t hash = KeNameHash(name);
    unsigned int low = 0;
    unsigned int high = m_extensions.GetCount();
    while (low < high)
    {
        const unsigned int mid = low + (high - low) / 2;
        if (m_extensions[mid].m_hash < hash)
            low = mid + 1;
        else
            high = mid;
    }
    return low < m_extensions.GetCount() && m_extensions[low].m_hash == hash ? 1u : 0u;
}

unsigned int KeRenderDisplay_Platform::RenderThreadProbeExtensions()
{
    const char* text = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    if (!text)
        return 0;
    const char* p = text;
    while (*p)
    {
        while (*p == ' ' || *p == '\n')
            ++p;
        const char* start = p;
        while (*p && *p != ' ' && *p != '\n')
            ++p;
        AddExtension(start, uint32_t(p - start));
    }
    return 1;
}

void KeRenderDisplay_Platform::GetDrawableSize(uint32_t& outWidth, uint32_t& outHeight) const
{
    outWidth = 0;
    outHeight = 0;
    if (!m_pWindow)
        return;
    int width = 0;
    int height = 0;
    SDL_GL_GetDrawableSize(m_pWindow, &width, &height);
    outWidth = width > 0 ? uint32_t(width) : 0u;
    outHeight = height > 0 ? uint32_t(height) : 0u;
}

void KeRenderDisplay_Platform::RenderThreadSwap()
{
    if (!m_pWindow || !m_glContext)
        return;
    // A window's swap flushes the frame and waits for the display; the
    // headless driver's off-screen surface does neither. A frame drawn
    // straight into it, with no target change to flush it, then stays queued
    // (the software rasteriser keeps a little of every draw), and flushed
    // frames pile up in the rasteriser's queue faster than it draws them.
    // Either way the process grows every frame, so that present flushes and
    // waits for the frame before it, as a double-buffered window's does.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver && std::strcmp(driver, "offscreen") == 0)
        KeRenderFrameFence_Platform::GetHeadless().RenderThreadEndFrame(m_glContext);
    SDL_GL_SwapWindow(m_pWindow);
}

void KeRenderDisplay_Platform::RenderThreadQueryLimits(uint32_t& outTextureUnits, uint32_t& outMaxTextureSize) const
{
    GLint units = 0;
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_IMAGE_UNITS, &units);
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    outTextureUnits = units > 0 ? uint32_t(units) : 0u;
    outMaxTextureSize = maxSize > 0 ? uint32_t(maxSize) : 0u;
}

unsigned int KeRenderDisplay_Platform::RenderThreadReadPixels(int x, int y, int width, int height,
                                                              uint8_t* outRgba) const
{
    if (!outRgba || width <= 0 || height <= 0)
        return 0;
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, outRgba);
    return glGetError() == GL_NO_ERROR ? 1u : 0u;
}
