/*
 * Draws the layers of a scene from buckets of renderables, selected by bit masks.
 * RenderThreadGatherAll has to fill the buckets first; the underlay, 3-D and overlay methods then
 * go through RenderThreadRenderInternal, which brackets the draw with begin and end. The bloom and
 * blur mask methods use the same path but swap in a pooled texture as colour target 0 for the
 * duration. The passes share the clear settings, the colour target and the render pass number as
 * members, so a method that changes them for one draw has to consider what the next one will see.
 */
#include "engine/scene/KeSceneTaskForward.h"

#include "engine/render/KeRenderBlendState.h"
#include "engine/render/KeRenderManager.h"
#include "engine/render/KeRenderTexture.h"
#include "engine/scene/KeSceneNodeCamera.h"

unsigned int KeSceneTaskForward::ms_uEnablePass[k_passCount] = {1, 1, 1, 1, 1, 1, 1};

namespace
{
// Entry i belongs to switch i of ms_uEnablePass, so both tables must keep the same order.
constexpr unsigned int k_masks[KeSceneTaskForward::k_passCount] = {
    KeSceneTaskForward::k_maskUnderlay, KeSceneTaskForward::k_maskOpaque,  KeSceneTaskForward::k_maskAlpha,
    KeSceneTaskForward::k_maskCustom,   KeSceneTaskForward::k_maskBloom,   KeSceneTaskForward::k_maskOverlay,
    KeSceneTaskForward::k_maskMotionMask,
};
constexpr uint64_t k_depthPrePassState = 0x0002A001000267C0ull;
// Colour written, depth tested but not written: a texture pass draws only what
// the scene already drawn into the depth target leaves visible.
constexpr uint64_t k_texturePassState = 0x0002A001003E6740ull;
} // namespace

unsigned int KeSceneTaskForward::BuildBucketMasks(unsigned int masks[k_passCount])
{
    unsigned int count = 0;
    for (unsigned int i = 0; i < k_passCount; ++i)
    {
        // Writes at count rather than at i, which closes the gaps: with only the alpha switch
        // (index 2) off, custom moves to slot 2 and the result is 6. Slots from count onwards are
        // not written.
        if (ms_uEnablePass[i])
            masks[count++] = k_masks[i];
    }
    return count;
}

void KeSceneTaskForward::RenderThreadGatherAll(KeRenderContext& context, KeSceneNodeScene& scene,
                                               unsigned int listKind)
{
    // Without a camera nothing is gathered.
    if (!m_camera)
        return;
    m_camera->RenderThreadSet(context);
    unsigned int masks[k_passCount];
    const unsigned int count = BuildBucketMasks(masks);
    RenderThreadGatherRenderables(context, scene, *m_camera, count, masks, listKind);
}

unsigned int KeSceneTaskForward::RenderThreadRenderInternal(KeRenderContext& context, unsigned int mask,
                                                            const char* label)
{
    // A failed begin reports 0 entries drawn and skips the end call as well.
    if (!RenderThreadBegin(context))
        return 0;
    if (m_camera)
        m_camera->RenderThreadSet(context);
    const unsigned int drawn = RenderThreadRenderPasses(context, mask, label);
    RenderThreadEnd(context);
    return drawn;
}

void KeSceneTaskForward::RenderThreadRenderUnderlay(KeRenderContext& context)
{
    RenderThreadRenderInternal(context, k_maskUnderlay, "Underlay");
}

void KeSceneTaskForward::RenderThreadRender3D(KeRenderContext& context, unsigned int depthPrePass)
{
    const KeRenderTargetClear saved = m_clear;
    // The 3-D scene is drawn over the underlay, so a clear here would erase it. The window's
    // settings are put back on both ways out.
    m_clear.m_flags = 0;
    if (!depthPrePass)
    {
        // Bit 0x10 is set in the opaque (0x14), alpha (0x80000012) and custom (0x80000050) masks
        // and in none of the other four.
        RenderThreadRenderInternal(context, 0x10u, "3D");
        m_clear = saved;
        return;
    }
    if (g_pRenderManager)
    {
        // The state is set before the mask is pushed, so the mask restricts only what the
        // renderables change afterwards.
        g_pRenderManager->RenderThreadSetBlendState(context, KeRenderBlendState(k_depthPrePassState), 0);
        // While the pre-pass draws, renderables may change only depth writes,
        // culling and the depth test.
        g_pRenderManager->PushBlendMask(0xFFFFFF96u);
    }
    const unsigned int savedPass = m_renderContext.m_uPass;
    m_renderContext.m_uPass = KeSceneNodeRenderContext::PASS_DEPTH_PREPASS;
    RenderThreadRenderInternal(context, 0x14u, "ZPrePass");
    // Restored before the main draw, so that the renderables see the normal pass again and not the
    // depth pre-pass.
    m_renderContext.m_uPass = savedPass;
    if (g_pRenderManager)
    {
        g_pRenderManager->PopBlendMask();
        // Depth writes stay as the pre-pass left them.
        g_pRenderManager->PushBlendMask(0xFFFFFFFDu);
    }
    RenderThreadRenderInternal(context, 0x10u, "3D");
    // Each push has its pop under the same check; a mask left on the stack would go on restricting
    // later passes.
    if (g_pRenderManager)
        g_pRenderManager->PopBlendMask();
    m_clear = saved;
}

void KeSceneTaskForward::RenderThreadRenderOverlay(KeRenderContext& context)
{
    // Unlike in RenderThreadRender3D, the zero flags remain in m_clear after the call.
    m_clear.m_flags = 0;
    RenderThreadRenderInternal(context, k_maskOverlay, "Overlay");
}

KeCoreRefPtr<KeRenderTexture> KeSceneTaskForward::RenderThreadRenderBloom(KeRenderContext& context)
{
    return RenderThreadRenderPassOnTexture(context, KeSceneNodeRenderContext::PASS_BLOOM,
                                           KeRenderBlendState(k_texturePassState), 0xFFFFFFFDu, k_maskBloom, "Bloom");
}

KeCoreRefPtr<KeRenderTexture> KeSceneTaskForward::RenderThreadRenderBlurMask(KeRenderContext& context)
{
    // Bit 0x80 occurs only in the motion mask bucket (0x86). The blend mask leaves out bit 0x2, as
    // the one for bloom does, which keeps depth writes out of the renderables' reach.
    return RenderThreadRenderPassOnTexture(context, KeSceneNodeRenderContext::PASS_MOTION_BLUR_MASK,
                                           KeRenderBlendState(k_texturePassState), 0xFFFFFF95u, 0x80u, "MotionBlur");
}

KeCoreRefPtr<KeRenderTexture> KeSceneTaskForward::RenderThreadRenderPassOnTexture(KeRenderContext& context,
                                                                                  unsigned int pass,
                                                                                  const KeRenderBlendState& state,
                                                                                  unsigned int blendMask,
                                                                                  unsigned int bucketMask,
                                                                                  const char* label)
{
    if (!g_pRenderManager)
        return KeCoreRefPtr<KeRenderTexture>();
    const unsigned int savedPass = m_renderContext.m_uPass;
    m_renderContext.m_uPass = pass;
    // Holding a reference keeps the window's target alive while the member points to the pooled
    // texture.
    const KeCoreRefPtr<KeRenderTexture> saved = m_colour[0].m_texture;
    const unsigned int savedFace = m_colour[0].m_uFace;
    const KeRenderTargetClear savedClear = m_clear;
    g_pRenderManager->RenderThreadSetBlendState(context, state, 0);
    g_pRenderManager->PushBlendMask(blendMask);

    unsigned int width = 0, height = 0;
    // Has to come before the colour target is replaced, so that the size is that of the scene's
    // own target.
    GetTargetSize(width, height);
    KeRenderTextureCreationParams params;
    params.m_width = uint16_t(width & 0xFFFFu);
    params.m_height = uint16_t(height & 0xFFFFu);
    // The display's colour target, or none at all, falls back to RGBA8; an offscreen target passes
    // on its own format.
    const unsigned int format = saved && !IsDisplayColour(saved.Get()) ? saved->GetFormat()
                                                                       : unsigned(KE_RENDER_TEXTURE_FORMAT_RGBA8);
    params.m_format = 0x220u | format;
    KeCoreRefPtr<KeRenderTexture> texture = g_pRenderManager->GetTargetManager().RenderThreadUseTexture(context, params);
    if (texture)
    {
        m_colour[0].m_texture = texture;
        m_colour[0].m_uFace = 0;
        m_clear.m_flags = 0xFu;
        // Texels that no renderable covers keep alpha 0, which is what the bloom combine uses to
        // tell glow from background.
        m_clear.m_red = m_clear.m_green = m_clear.m_blue = m_clear.m_alpha = 0.0f;
        RenderThreadRenderInternal(context, bucketMask, label);
    }
    // Runs whether or not the pool supplied a texture, so target, face, clear settings, pass
    // number and blend mask are as before in either case.
    m_colour[0].m_texture = saved;
    m_colour[0].m_uFace = savedFace;
    m_clear = savedClear;
    m_renderContext.m_uPass = savedPass;
    g_pRenderManager->PopBlendMask();
    return texture;
}
