#pragma once

#include "engine/render/KeRenderDisplayParams.h"
#include "engine/render/KeRenderDisplaySizeMessage.h"
#include "engine/render/linux/KeRenderDisplay_Platform.h"

#include <atomic>
#include <cstdint>

class KeRenderContext;
class KeRenderManager;

// Owns the GL ES 2.0 device: the context, the extension and limit probe, the back
// and depth buffer, presentation, and the managed-resource registry's walks across
// context creation, loss and re-creation. A member of KeRenderManager, which
// queues its RenderThread... functions; everything but construction, the window
// size accessors and PrepareWindow runs on the render thread.
//
// The window size here is the application's: set from the display parameters,
// changed by KeRenderManager::OnResizeWindow on the game thread, and overwritten
// with the drawable's real size whenever the device is built.
class KeRenderDisplay
{
public:
    explicit KeRenderDisplay(KeRenderManager& manager);
    ~KeRenderDisplay();

    // Game thread, before the opening tasks are queued: makes sure a window exists
    // to draw into (the application's, or a hidden one of the display's own).
    // Returns 1, or 0 when no window could be made.
    unsigned int PrepareWindow(const KeRenderDisplayParams& params);
    // Game thread, after the render thread has finished with the window.
    void ReleaseWindow();

    void RenderThreadOpen(KeRenderContext& context, KeRenderDisplayParams* params);
    void RenderThreadClose(KeRenderContext& context, void*);
    void RenderThreadResize(KeRenderContext& context, KeRenderDisplaySizeMessage* message);
    void RenderThreadBeginScene(KeRenderContext&, void*) {}
    void RenderThreadPresent(KeRenderContext& context, void*);

    // Builds (or re-builds) the device on the display's context; see the source.
    void RenderThreadCreateDevice(KeRenderContext& context);
    // Reads width x height RGBA8 pixels from the bound framebuffer, rows bottom-up.
    // Returns 1, or 0 when there is no current context or the arguments are empty.
    unsigned int RenderThreadReadPixels(KeRenderContext& context, int x, int y, int width, int height,
                                        uint8_t* outRgba) const;

    uint32_t GetWindowWidth() const { return m_windowWidth.load(); }
    uint32_t GetWindowHeight() const { return m_windowHeight.load(); }
    // Stores the size when both are at least 1.
    void SetWindowSize(uint32_t width, uint32_t height);
    // 1 once a device has been built and not given up since.
    uint32_t IsDeviceReady() const { return m_deviceReady.load(); }

    KeRenderDisplay_Platform m_platform;

private:
    KeRenderManager& m_manager;
    std::atomic<uint32_t> m_windowWidth;
    std::atomic<uint32_t> m_windowHeight;
    std::atomic<uint32_t> m_deviceReady;
};
