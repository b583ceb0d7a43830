#include "engine/render/KeRenderDisplay.h"

#include "engine/render/KeRenderContext.h"
#include "engine/render/KeRenderManagedResource.h"
#include "engine/render/KeRenderManager.h"
#include "engine/render/linux/KeRenderOcclusionQuery_Platform.h"

KeRenderDisplay::KeRenderDisplay(KeRenderManager& manager)
    : m_manager(manager), m_windowWidth(1280), m_windowHeight(720), m_deviceReady(0)
{
    KeRenderManagedResource::Open();
}

KeRenderDisplay::~KeRenderDisplay()
{
    KeRenderManagedResource::Close();
}

unsigned int KeRenderDisplay::PrepareWindow(const KeRenderDisplayParams& params)
{
    return m_platform.PrepareWindow(params);
}

void KeRenderDisplay::ReleaseWindow()
{
    m_platform.ReleaseWindow();
}

void KeRenderDisplay::SetWindowSize(uint32_t width, uint32_t height)
{
    if (width < 1 || height < 1)
        return;
    m_windowWidth.store(width);
    m_windowHeight.store(height);
}

void KeRenderDisplay::RenderThreadOpen(KeRenderContext& context, KeRenderDisplayParams* params)
{
    if (params)
        m_platform.m_params = *params;
    if (!m_platform.RenderThreadCreateContext())
    {
        m_deviceReady.store(0);
        return;
    }
    RenderThreadCreateDevice(context);
}

void KeRenderDisplay::RenderThreadCreateDevice(KeRenderContext& context)
{
    // Everything built in the old context goes first, then the display's context
    // becomes the render context's.
    // Without an attached context (first build, or after going to the background)
    // everything was released when the old context went away: each object is
    // released once per loss.
    if (context.m_platform.m_glContext)
    {
        context.m_platform.MakeGLCurrentContext();
        m_manager.RenderThreadBackBufferDestroyed(context);
        if (g_pKeRenderManagedResource)
            g_pKeRenderManagedResource->FreeResources(context);
        context.m_platform.ReleaseGLCurrentContext();
    }
    context.m_platform.m_glContext = m_platform.m_glContext;
    context.m_platform.m_pWindow = m_platform.m_pWindow;
    context.m_platform.MakeGLCurrentContext();
    if (!context.m_platform.m_contextCurrent)
    {
        m_deviceReady.store(0);
        return;
    }

    // A driver that gives no extension string keeps the words it had.
    if (m_platform.RenderThreadProbeExtensions())
    {
        m_manager.m_depthTextureExt = m_platform.HasExtension("GL_OES_depth_texture");
        m_manager.m_floatTextureExt = m_platform.HasExtension("GL_OES_texture_float");
        m_manager.m_halfFloatColourBufferExt = m_platform.HasExtension("GL_EXT_color_buffer_half_float");
        m_manager.m_floatColourBufferExt = m_platform.HasExtension("GL_EXT_color_buffer_float");
        m_manager.m_occlusionQueryExt = m_platform.HasExtension("GL_EXT_occlusion_query_boolean");
    }
    // Occlusion queries are made only once the device says it has them.
    KeRenderOcclusionQuery_Platform::Open(context);
    uint32_t textureUnits = 0;
    uint32_t maxTextureSize = 0;
    m_platform.RenderThreadQueryLimits(textureUnits, maxTextureSize);
    if (textureUnits > KeRenderContext_Platform::k_maxTextureUnits)
        textureUnits = KeRenderContext_Platform::k_maxTextureUnits;
    m_manager.m_textureUnits = textureUnits;
    context.m_platform.m_textureUnits = textureUnits;
    m_manager.m_maxTextureSize = maxTextureSize;

    m_platform.m_skipNextPresent = 1;

    // The default framebuffer is the back buffer; its size is the drawable's, which
    // becomes the application's window size whatever the window reported.
    uint32_t width = 0;
    uint32_t height = 0;
    m_platform.GetDrawableSize(width, height);
    SetWindowSize(width, height);
    m_manager.RenderThreadSetBackBuffer(0, GetWindowWidth(), GetWindowHeight());
    m_manager.RenderThreadBackBufferCreated(context, 0);

    m_manager.RenderThreadResetAllStates(context);
    if (g_pKeRenderManagedResource)
        g_pKeRenderManagedResource->RestoreResources(context);
    m_deviceReady.store(1);
}

void KeRenderDisplay::RenderThreadResize(KeRenderContext& context, KeRenderDisplaySizeMessage* message)
{
    const uint32_t flags = message ? message->m_flags : 0u;
    if (flags & KeRenderDisplaySizeMessage::k_background)
    {
        if (!context.m_platform.m_glContext)
        {
            // Already in the background: everything has been released.
            context.Reset();
            return;
        }
        context.m_platform.MakeGLCurrentContext();
        m_manager.RenderThreadBackBufferDestroyed(context);
        if (g_pKeRenderManagedResource)
            g_pKeRenderManagedResource->FreeResources(context);
        context.m_platform.ReleaseGLCurrentContext();
        context.m_platform.m_glContext = nullptr;
        m_deviceReady.store(0);
    }
    else if (flags & (KeRenderDisplaySizeMessage::k_restore | KeRenderDisplaySizeMessage::k_resize))
    {
        if (m_platform.m_glContext)
            RenderThreadCreateDevice(context);
    }
    context.Reset();
}

void KeRenderDisplay::RenderThreadPresent(KeRenderContext& context, void*)
{
    // The first present after a device build would show an undefined frame.
    if (m_platform.m_skipNextPresent)
    {
        m_platform.m_skipNextPresent = 0;
        return;
    }
    if (!context.m_platform.m_glContext)
        return;
    m_platform.RenderThreadSwap();
}

void KeRenderDisplay::RenderThreadClose(KeRenderContext& context, void*)
{
    if (context.m_platform.m_glContext)
    {
        context.m_platform.MakeGLCurrentContext();
        m_manager.RenderThreadBackBufferDestroyed(context);
        if (g_pKeRenderManagedResource)
            g_pKeRenderManagedResource->FreeResources(context);
    }
    context.m_platform.ReleaseGLCurrentContext();
    context.m_platform.m_glContext = nullptr;
    m_platform.RenderThreadDestroyContext();
    m_deviceReady.store(0);
}

unsigned int KeRenderDisplay::RenderThreadReadPixels(KeRenderContext& context, int x, int y, int width, int height,
                                                     uint8_t* outRgba) const
{
    if (!context.m_platform.m_contextCurrent || !context.m_platform.m_glContext)
        return 0;
    return m_platform.RenderThreadReadPixels(x, y, width, height, outRgba);
}
