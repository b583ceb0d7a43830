#include "game/flow/WorldViewport.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/core/KeCoreRect.h"
#include "engine/render/KeRenderManager.h"
#include "engine/render/KeRenderTexture.h"
#include "engine/render/KeRenderTextureCreationParams.h"
#include "engine/resource/KeResourceManager.h"
#include "engine/scene/KeSceneManager.h"
#include "engine/scene/KeSceneNodeCamera.h"
#include "engine/scene/KeSceneNodeScene.h"
#include "engine/scene/KeSceneTaskBlit.h"
#include "engine/scene/KeSceneTaskForward.h"
#include "game/flow/GameDebugRenderer.h"
#include "game/flow/WorldViewportOverlay.h"

#include <cmath>

namespace
{
// One level, a render target: the format code goes in the low five bits.
constexpr unsigned int k_TARGET_FORMAT_WORD = 0x220u;

struct ShadowSettings
{
    unsigned int m_uSize;   // pixels per side of the shadow map
    float m_fCascadeFar;    // m
    float m_fFadeOut;       // m
};

const ShadowSettings& ShadowSettingsOf(unsigned int level)
{
    static const ShadowSettings k_LOW = {256, 30.0f, 10.0f};
    static const ShadowSettings k_MEDIUM = {512, 40.0f, 15.0f};
    static const ShadowSettings k_HIGH = {1024, 50.0f, 15.0f};
    return level == 3 ? k_HIGH : level == 2 ? k_MEDIUM : k_LOW;
}

KeRenderTexture* BackBufferColour()
{
    return g_pRenderManager ? g_pRenderManager->GetTargetManager().GetDisplayColourTexture() : nullptr;
}

KeRenderTexture* BackBufferDepth()
{
    return g_pRenderManager ? g_pRenderManager->GetTargetManager().GetDisplayDepthTexture() : nullptr;
}
}  // namespace

WorldViewport::WorldViewport()
    : m_gameScale{1, 1, 1, 1, 0, 1.0f},
      m_renderScale{1, 1, 1, 1, 0, 1.0f},
      m_uShadowLevel(0xFFFFFFFFu),
      m_uCameraBlurEnabled(0),
      m_tintFade(0.0f, 0.0f, 6000.0f)
{
}

WorldViewport::~WorldViewport()
{
    Destroy();
    m_blit = nullptr;
    m_overlay = nullptr;
}

void WorldViewport::Create(KeSceneNodeScene* scene)
{
    m_camera = KeCoreAllocator::New<KeSceneNodeCamera>();
    m_colourTarget = KeCoreAllocator::New<KeRenderTexture>();
    m_depthTarget = KeCoreAllocator::New<KeRenderTexture>();
    if (!g_pKeSceneManager)
        return;
    m_window = KeCoreAllocator::New<KeSceneNodeWindow>();
    if (!m_window)
        return;
    KeSceneNodeWindow& window = *m_window;
    if (window.GetNodeName().GetLength() == 0)
        window.SetNodeName("MainWindow");
    window.QueueRenderField(&window.m_uClearColourEnabled, 1u);
    window.QueueRenderField(&window.m_uClearDepthEnabled, 1u);
    window.QueueRenderField(&window.m_uClearStencilEnabled, 1u);
    window.QueueRenderField(&window.m_clearColour, KeSceneNodeWindow::Colour(0.0f, 0.0f, 0.0f, 1.0f));
    window.OnCreate(KeSceneNodeWindowCreationParams());
    window.QueueRenderField(&window.m_viewport, KeCoreRect(0.0f, 0.0f, 1.0f, 1.0f));
    window.SetCamera(m_camera);
    window.SetScene(KeCoreRefPtr<KeSceneNodeScene>(scene));
    window.m_pCallback = this;
    window.QueueRenderField<KeSceneNodeWindow::RenderCallback*>(&window.m_pRtCallback, this);
    g_pKeSceneManager->AddWindow(k_WINDOW_ORDER, m_window);

    KeSceneTaskParams& params = window.GetParams();
    params.ExposeParameters("Game/WorldViewport", 0);
    KeCoreRefPtr<KeRenderTexture> overlay;
    if (g_pKeResourceManager)
        overlay = KeCoreRefPtr<KeRenderTexture>(static_cast<KeRenderTexture*>(
            g_pKeResourceManager->GetDatabase().FindResourceByHash(k_OVERLAY_TEXTURE_HASH)));
    params.SetOverlayTexture(overlay);
    params.SetOverlayBlend(k_OVERLAY_BLEND);
    // Nothing in the game moves the tint's fade: the tint switch only allows
    // the effect, at a blend of 0.
    m_tintFade.Set(0.0f, 0.0f, 4.0f);
    m_tintFade.Update(0.0f);
    params.SetColourTintBlend(m_tintFade.m_fCurrent);
}

void WorldViewport::Destroy()
{
    // Queued tasks may still name the window, the camera or the targets.
    if (g_pRenderManager)
        g_pRenderManager->Flush();
    if (m_camera)
    {
        if (m_camera->GetParent())
            m_camera->RemoveFromParent(1);
        m_camera = nullptr;
    }
    if (m_window)
    {
        m_window->SetCamera(KeCoreRefPtr<KeSceneNodeCamera>());
        m_window->m_pCallback = nullptr;
        m_window->QueueRenderField<KeSceneNodeWindow::RenderCallback*>(&m_window->m_pRtCallback, nullptr);
        if (g_pKeSceneManager)
            g_pKeSceneManager->RemoveWindow(m_window.Get());
        m_window = nullptr;
    }
    m_colourTarget = nullptr;
    m_depthTarget = nullptr;
}

void WorldViewport::SetBloom(unsigned int on)
{
    if (m_window)
        m_window->GetParams().SetAllowBloom(on);
}

void WorldViewport::SetColourTint(unsigned int on)
{
    if (m_window)
        m_window->GetParams().SetAllowColourTint(on);
}

void WorldViewport::SetMotionBlur(unsigned int on)
{
    if (m_window)
        m_window->GetParams().SetAllowMotionBlur(on && m_uCameraBlurEnabled ? 1u : 0u);
}

void WorldViewport::SetRadialBlur(unsigned int on)
{
    if (!m_window)
        return;
    // Off, the radial band lies wholly below the centre, so no pixel is
    // smeared outward; the adaptive tiles stay on either way.
    KeSceneTaskParams& params = m_window->GetParams();
    params.SetMotionBlurRadialMin(on ? 0.2f : -1.0f);
    params.SetMotionBlurRadialMax(on ? 1.0f : -0.5f);
    params.SetMotionBlurRadialPower(1.0f);
    params.SetMotionBlurAdaptTiles(1);
}

unsigned int WorldViewport::SetShadowMap(unsigned int level)
{
    if (level == m_uShadowLevel)
        return 0;
    if (m_window)
    {
        // Level 0 forbids shadows yet still loads the lowest maps' settings,
        // so a later level 1 finds them in place.
        const ShadowSettings& settings = ShadowSettingsOf(level);
        KeSceneTaskParams& params = m_window->GetParams();
        params.SetAllowShadow(level != 0 ? 1u : 0u);
        params.SetShadowBias(0.05f);
        params.SetShadowLightDist(150.0f);
        params.SetShadowDimension(settings.m_uSize);
        params.SetShadowSplit(settings.m_fCascadeFar, 0);
        params.SetShadowFadeOutDist(settings.m_fFadeOut);
        params.SetShadowPCFScale(1.0f);
        params.SetShadowCascades(1);
    }
    m_uShadowLevel = level;
    return 1;
}

void WorldViewport::SetResolutionScale(float scale)
{
    // A damaged settings file must not put a NaN into a pixel size.
    if (!std::isfinite(scale))
        scale = 1.0f;
    if (scale == m_gameScale.m_fScale)
        return;
    scale = scale > 1.0f ? 1.0f : scale;
    scale = scale < 0.01f ? 0.01f : scale;
    const KeRenderTexture* back = BackBufferColour();
    const unsigned int width = back ? back->GetWidth() : 1u;
    const unsigned int height = back ? back->GetHeight() : 1u;
    m_gameScale.m_uScaledWidth = static_cast<unsigned int>(scale * float(width));
    m_gameScale.m_uScaledHeight = static_cast<unsigned int>(float(height) * scale);
    m_gameScale.m_uFullWidth = width;
    m_gameScale.m_uFullHeight = height;
    m_gameScale.m_uFormat = back ? back->GetFormat() : 0u;
    m_gameScale.m_fScale = scale;
    if (g_pRenderManager)
        g_pRenderManager->AddTaskCopy<WorldViewport, CurrentScaleParams>(
            this, &WorldViewport::RenderThreadSetResolutionScale, &m_gameScale, sizeof(m_gameScale));
    else
        m_renderScale = m_gameScale;
    if (!m_window)
        return;
    if (scale < 1.0f && m_colourTarget)
    {
        m_window->SetTargetColour(m_colourTarget);
        m_window->SetTargetDepth(m_depthTarget);
        QueueViewportRect(float(m_gameScale.m_uScaledWidth) / float(width),
                          float(m_gameScale.m_uScaledHeight) / float(height));
    }
    else
    {
        // No target is the back buffer to the window; its depth is left to
        // the window, which shares the display's only when it draws straight
        // into the frame (with post effects the scene goes off-screen first).
        m_window->SetTargetColour(KeCoreRefPtr<KeRenderTexture>());
        m_window->SetTargetDepth(KeCoreRefPtr<KeRenderTexture>());
        QueueViewportRect(1.0f, 1.0f);
    }
}

void WorldViewport::QueueViewportRect(float width, float height)
{
    m_window->QueueRenderField(&m_window->m_viewport, KeCoreRect(0.0f, 0.0f, width, height));
}

void WorldViewport::RenderThreadSetResolutionScale(KeRenderContext& context, CurrentScaleParams* params)
{
    if (!params)
        return;
    m_renderScale = *params;
    if (m_renderScale.m_fScale >= 1.0f || !m_colourTarget || !m_depthTarget)
        return;
    // The targets stay at the back buffer's full size: a new scale only moves
    // the viewport and the copy's rectangle, and they are made again only
    // when the back buffer itself changes size.
    if (m_colourTarget->GetWidth() == m_renderScale.m_uFullWidth &&
        m_colourTarget->GetHeight() == m_renderScale.m_uFullHeight)
        return;
    KeRenderTextureCreationParams create;
    create.m_width = static_cast<uint16_t>(m_renderScale.m_uFullWidth);
    create.m_height = static_cast<uint16_t>(m_renderScale.m_uFullHeight);
    create.m_format = (k_TARGET_FORMAT_WORD & ~KeRenderTextureCreationParams::k_formatMask) |
                      (m_renderScale.m_uFormat & KeRenderTextureCreationParams::k_formatMask);
    m_colourTarget->RenderThreadCreate(context, &create);
    const KeRenderTexture* backDepth = BackBufferDepth();
    create.m_format = (k_TARGET_FORMAT_WORD & ~KeRenderTextureCreationParams::k_formatMask) |
                      ((backDepth ? backDepth->GetFormat() : 0u) & KeRenderTextureCreationParams::k_formatMask);
    m_depthTarget->RenderThreadCreate(context, &create);
}

void WorldViewport::RenderThreadOnRenderComplete(KeRenderContext& context, KeSceneNodeWindow& window)
{
    if (!window.m_uRtCombined)
        RenderThreadDrawOverlay(context, window);
    // Before the blit, so the overlays are tested against this view's depth.
    if (GameDebugRenderer* debug = GameDebugRenderer::Get())
        debug->RenderThreadRender(context);
    if (m_renderScale.m_fScale >= 1.0f || !m_colourTarget)
        return;
    if (!m_blit)
    {
        m_blit = KeCoreAllocator::New<KeSceneTaskBlit>();
        if (!m_blit)
            return;
        m_blit->RenderThreadOnCreate(context);
    }
    // The frame the windows draw into: the back buffer, or the scene manager's
    // own frame texture when it filters the frame on its way to the back
    // buffer (a copy straight to the back buffer would then be drawn over).
    KeRenderTexture* frame = g_pKeSceneManager ? g_pKeSceneManager->RenderThreadGetFrameTarget() : nullptr;
    if (!frame)
        frame = BackBufferColour();
    m_blit->m_colour[0].m_texture = KeCoreRefPtr<KeRenderTexture>(frame);
    m_blit->m_colour[0].m_uFace = 0;
    m_blit->m_depth = KeCoreRefPtr<KeRenderTexture>(frame == BackBufferColour() ? BackBufferDepth() : nullptr);
    float uv[4] = {0.0f, 0.0f, float(m_renderScale.m_uScaledWidth) / float(m_renderScale.m_uFullWidth),
                   float(m_renderScale.m_uScaledHeight) / float(m_renderScale.m_uFullHeight)};
    m_blit->RenderThreadSetUVOverride(context, uv);
    m_blit->RenderThreadProcess(context, m_colourTarget);
}

void WorldViewport::RenderThreadDrawOverlay(KeRenderContext& context, KeSceneNodeWindow& window)
{
    const KeSceneTaskParams& params = window.GetParams();
    const KeSceneTaskForward* forward = window.GetForwardTask();
    if (!params.m_overlayTexture || !forward)
        return;
    if (!m_overlay)
    {
        m_overlay = KeCoreAllocator::New<WorldViewportOverlay>();
        if (!m_overlay)
            return;
        m_overlay->RenderThreadOnCreate(context);
    }
    m_overlay->RenderThreadProcess(context, *forward, params.m_overlayTexture.Get(), params.m_fOverlayBlend);
}
