#pragma once

#include "engine/core/KeCoreArray.h"
#include "engine/render/KeRenderDisplayParams.h"

#include <cstdint>

struct SDL_Window;

// SDL2 / Mesa half of the display: the window, the GL ES 2.0 context and the
// extension set.
//
// How the application shell uses it. SDL wants its window and event pump on the
// process main thread, while the GL context must live on the render thread:
//   1. process main thread: CreateAppWindow(title, width, height, fullscreen)
//      (initialises SDL video, sets the GL ES 2.0 attributes, creates the window);
//   2. game thread: KeRenderManager::Open(...). The render thread creates the
//      context on that window and is the only thread that ever makes it current;
//   3. process main thread: pump SDL events. Map SDL_WINDOWEVENT_SIZE_CHANGED to
//      KeRenderManager::OnResizeWindow(w, h, 2), going to the background
//      (SDL_APP_WILLENTERBACKGROUND, or minimised) to (0, 0, 4) and coming back to
//      (stored w, stored h, 1), called on the game thread (post them to it);
//   4. game thread: KeRenderManager::Close(); then main thread: DestroyAppWindow().
// Without step 1 (tests, tools) Open makes a hidden window of its own, which works
// with SDL_VIDEODRIVER=offscreen for headless runs.
class KeRenderDisplay_Platform
{
public:
    struct Extension
    {
        uint32_t m_hash = 0;
        char m_name[64] = {};
    };

    KeRenderDisplay_Platform();
    ~KeRenderDisplay_Platform();

    // Process main thread. Returns 1, or 0 when SDL or the window failed (reason on stderr).
    static unsigned int CreateAppWindow(const char* title, uint32_t width, uint32_t height, uint32_t fullscreen);
    static void DestroyAppWindow();
    // The application's window, null before CreateAppWindow.
    static SDL_Window* GetAppWindow();

    // Game thread: the application's window, or a hidden one made here.
    unsigned int PrepareWindow(const KeRenderDisplayParams& params);
    void ReleaseWindow();

    // Render thread: creates the GL ES 2.0 context on the window and makes it
    // current. Returns 1, or 0 (reason on stderr) when there is none.
    unsigned int RenderThreadCreateContext();
    void RenderThreadDestroyContext();
    // Re-reads the extension string into the set; an extension listed twice takes
    // one entry. Returns 0 (set unchanged) when GL gives no string.
    unsigned int RenderThreadProbeExtensions();
    unsigned int HasExtension(const char* name) const;
    // Enters one name (used by the probe; exposed so the set can be checked without GL).
    void AddExtension(const char* name, uint32_t length);
    unsigned int GetExtensionCount() const { return m_extensions.GetCount(); }
    // Size of the drawable in pixels; 0 x 0 without a window.
    void GetDrawableSize(uint32_t& outWidth, uint32_t& outHeight) const;
    void RenderThreadSwap();
    // GL_MAX_TEXTURE_IMAGE_UNITS and GL_MAX_TEXTURE_SIZE of the current context.
    void RenderThreadQueryLimits(uint32_t& outTextureUnits, uint32_t& outMaxTextureSize) const;
    unsigned int RenderThreadReadPixels(int x, int y, int width, int height, uint8_t* outRgba) const;

    SDL_Window* m_pWindow;
    void* m_glContext;
    uint32_t m_skipNextPresent;
    KeRenderDisplayParams m_params;

private:
    KeCoreArray<Extension> m_extensions; // sorted by hash
    uint32_t m_ownsWindow;
};
