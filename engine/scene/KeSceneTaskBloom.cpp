/*
 * Builds a small blurred glow texture from up to two inputs, working through pooled textures.
 * RenderThreadOnCreate must run first, since it makes the quads and the fallback luminance that
 * the later steps share as members. RenderThreadProcess drives the chain: with HDR the scene is
 * downsampled, thresholded and joined with the bloom source, and without HDR the bloom source goes
 * straight to the last downsample and the blur. An intermediate goes back to the pool once the
 * next step has read it, while the finished blur is left to the caller.
 */
#include "engine/scene/KeSceneTaskBloom.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/render/KeRenderMaterial.h"
#include "engine/render/KeRenderPrimitive.h"
#include "engine/render/KeRenderShaderDef.h"
#include "engine/render/KeRenderTexture.h"
#include "engine/render/KeRenderTextureCreationParams.h"
#include "engine/scene/KeSceneTaskParams.h"

namespace
{
// Compares by address and sets the unit only on a change, so drawing again with the same input
// leaves the material untouched.
void Bind(KeRenderMaterial& material, uint32_t unit, KeRenderTexture* texture)
{
    if (material.GetTexture(unit) != texture)
        material.SetTexture(unit, texture);
}
} // namespace

KeSceneTaskBloom::KeSceneTaskBloom()
{
}

KeSceneTaskBloom::~KeSceneTaskBloom()
{
}

void KeSceneTaskBloom::RenderThreadOnCreate(KeRenderContext& context)
{
    RenderThreadCreateDownsample(context);
    RenderThreadCreateGaussianBlur(context);
    RenderThreadCreateBrightPass(context);
    RenderThreadCreateCombineBrightPass(context);
    RenderThreadCreateBloom(context);
}

void KeSceneTaskBloom::RenderThreadCreateBrightPass(KeRenderContext& context)
{
    if (m_brightPass)
        return;
    RenderThreadCreateScreenQuad(context, m_brightPass, "shaderbrightpass.shader");
    // Unit 1 receives the exposure texture in RenderThreadBrightPass; point sampling reads a
    // stored value as it is instead of a mix of neighbours.
    if (m_brightPass && m_brightPass->m_material)
        m_brightPass->m_material->SetSamplerState(1, GetPointBlend());
}

void KeSceneTaskBloom::RenderThreadCreateCombineBrightPass(KeRenderContext& context)
{
    if (m_combine)
        return;
    RenderThreadCreateScreenQuad(context, m_combine, "shaderbrightpasscombine.shader");
    if (m_combine && m_combine->m_material)
    {
        // The target takes the size of the texture on unit 0, so that input maps one texel to one
        // pixel and needs no filtering.
        m_combine->m_material->SetSamplerState(0, GetPointBlend());
        m_combine->m_material->SetSamplerState(1, GetPointBlend());
    }
}

void KeSceneTaskBloom::RenderThreadCreateBloom(KeRenderContext& context)
{
    // The texture doubles as the marker that this step has run, so a second create keeps the
    // existing one.
    if (m_defaultLuminance)
        return;
    m_defaultLuminance = KeCoreAllocator::New<KeRenderTexture>();
    if (!m_defaultLuminance)
        return;
    KeRenderTextureCreationParams params;
    params.m_width = 1;
    params.m_height = 1;
    params.m_format = 34u;
    m_defaultLuminance->RenderThreadCreate(context, &params);
    KeRenderTextureLock lock;
    m_defaultLuminance->RenderThreadLock(context, 0, 0, lock);
    // One byte fills the whole 1 x 1 texture; 127 of 255 is about 0.498, roughly the middle of the
    // range.
    if (lock.m_pData)
        lock.m_pData[0] = 127;
    m_defaultLuminance->RenderThreadUnlock(context, 0, 0, lock);
}

KeCoreRefPtr<KeRenderTexture> KeSceneTaskBloom::RenderThreadProcess(KeRenderContext& context,
                                                                    const KeCoreRefPtr<KeRenderTexture>& bloomSource,
                                                                    const KeCoreRefPtr<KeRenderTexture>& scene,
                                                                    const KeCoreRefPtr<KeRenderTexture>& exposure,
                                                                    const KeSceneTaskParams& params, KeSceneNodeScene*)
{
    KeCoreRefPtr<KeRenderTexture> source = bloomSource;
    // Holds only textures that this call took from the pool. The caller's bloomSource is never
    // stored here, so it is never returned to the pool by mistake.
    KeCoreRefPtr<KeRenderTexture> owned;
    if (params.m_uAllowHDR && scene)
    {
        KeCoreRefPtr<KeRenderTexture> quarter = RenderThreadDownsample(context, scene, 2u);
        KeCoreRefPtr<KeRenderTexture> luminance = exposure ? exposure : m_defaultLuminance;
        owned = RenderThreadBrightPass(context, quarter, luminance, params);
        RenderThreadReturnPooled(context, quarter);
        if (bloomSource)
        {
            KeCoreRefPtr<KeRenderTexture> joined = RenderThreadCombineBrightPass(context, owned, bloomSource);
            // The bright pass result may go back only now, after the combine has read it; owned
            // then moves on to the joined texture, which is released after the final downsample.
            RenderThreadReturnPooled(context, owned);
            owned = joined;
        }
        source = owned;
    }
    const uint32_t size = params.m_uBloomSize;
    // Both sides use the same parameter, so the default of 256 gives a 256 x 256 texture whatever
    // the shape of the source.
    KeCoreRefPtr<KeRenderTexture> small = RenderThreadDownsample(context, source, size, size);
    RenderThreadReturnPooled(context, owned);
    KeCoreRefPtr<KeRenderTexture> result = RenderThreadGaussBlurr(
        context, small, params.m_fBloomGaussMul, params.m_fBloomGaussTexelScale, params.m_fBloomGaussStrength);
    RenderThreadReturnPooled(context, small);
    return result;
}

KeCoreRefPtr<KeRenderTexture> KeSceneTaskBloom::RenderThreadBrightPass(KeRenderContext& context,
                                                                       const KeCoreRefPtr<KeRenderTexture>& source,
                                                                       const KeCoreRefPtr<KeRenderTexture>& exposure,
                                                                       const KeSceneTaskParams& params)
{
    if (!source)
        return KeCoreRefPtr<KeRenderTexture>();
    KeCoreRefPtr<KeRenderTexture> target =
        RenderThreadUsePooled(context, source->GetWidth(), source->GetHeight(), source->GetFormat());
    if (!target || !m_brightPass || !m_brightPass->m_material)
        return target;
    KeRenderMaterial& material = *m_brightPass->m_material;
    // Packed into pixel register 0 as x = threshold and y = offset; the default parameters give
    // (1.0, 7.5, 0, 0).
    const KeVector4 threshold(params.m_fBloomThreshold, params.m_fBloomOffset, 0.0f, 0.0f);
    RenderThreadSetRegister(context, material, 0, KeRenderShaderDef::k_stagePixel, 0, &threshold, 1);
    Bind(material, 0, source.Get());
    Bind(material, 1, exposure.Get());
    if (RenderThreadBeginOn(context, target.Get(), 15u))
    {
        RenderThreadDraw2DQuad(context, m_brightPass, nullptr, 0);
        RenderThreadEnd(context);
    }
    return target;
}

// bright alone decides the size and format of the target and whether there is a result: if it is
// empty the method returns empty, even when always holds a texture.
KeCoreRefPtr<KeRenderTexture> KeSceneTaskBloom::RenderThreadCombineBrightPass(
    KeRenderContext& context, const KeCoreRefPtr<KeRenderTexture>& bright, const KeCoreRefPtr<KeRenderTexture>& always)
{
    if (!bright)
        return KeCoreRefPtr<KeRenderTexture>();
    KeCoreRefPtr<KeRenderTexture> target =
        RenderThreadUsePooled(context, bright->GetWidth(), bright->GetHeight(), bright->GetFormat());
    if (!target || !m_combine || !m_combine->m_material)
        return target;
    KeRenderMaterial& material = *m_combine->m_material;
    Bind(material, 0, bright.Get());
    Bind(material, 1, always.Get());
    // RenderThreadEnd pairs only with a begin that succeeded, so both the draw and the end stay
    // inside this branch.
    if (RenderThreadBeginOn(context, target.Get(), 0u))
    {
        RenderThreadDraw2DQuad(context, m_combine, nullptr, 0);
        RenderThreadEnd(context);
    }
    return target;
}
