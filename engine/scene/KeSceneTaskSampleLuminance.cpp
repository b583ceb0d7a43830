/*
 * Reduces an HDR scene to single-texel luminance with a run of full-screen draws, then blends that
 * result into a value kept from frame to frame. RenderThreadProcess drives the run: each step
 * draws into a pooled target, and its input goes back to the pool as soon as the step that reads
 * it has been issued. Two persistent 1 x 1 textures swap the roles of previous and new value
 * through m_uPingPong, while the exposure texture stays the same object throughout.
 * RenderThreadOnCreate has to come first, since the steps return without drawing when their quad
 * is missing.
 */
#include "engine/scene/KeSceneTaskSampleLuminance.h"

#include "engine/render/KeRenderMaterial.h"
#include "engine/render/KeRenderPrimitive.h"
#include "engine/render/KeRenderShaderDef.h"
#include "engine/render/KeRenderTexture.h"
#include "engine/scene/KeSceneLuminance.h"
#include "engine/scene/KeSceneNodeBase.h"
#include "engine/scene/KeSceneTaskParams.h"
#include "engine/scene/KeSceneToneMap.h"

namespace
{
constexpr uint32_t k_floatFormat = KE_RENDER_TEXTURE_FORMAT_FLOAT_R;

void UsePointSampling(KeRenderPrimitive* quad, uint32_t units)
{
    if (!quad || !quad->m_material)
        return;
    for (uint32_t unit = 0; unit < units; ++unit)
        quad->m_material->SetSamplerState(unit, KeSceneTaskSfxBase::GetPointBlend());
}

// Touches the material only when the unit holds a different texture, so drawing again from the
// same source causes no material change.
void Bind(KeRenderMaterial& material, uint32_t unit, KeRenderTexture* texture)
{
    if (material.GetTexture(unit) != texture)
        material.SetTexture(unit, texture);
}
} // namespace

KeSceneTaskSampleLuminance::KeSceneTaskSampleLuminance() : m_uPingPong(0)
{
}

KeSceneTaskSampleLuminance::~KeSceneTaskSampleLuminance()
{
}

void KeSceneTaskSampleLuminance::RenderThreadOnCreate(KeRenderContext& context)
{
    RenderThreadCreateDownsample(context);
    RenderThreadCreateLuminance(context);
}

void KeSceneTaskSampleLuminance::RenderThreadCreateLuminance(KeRenderContext& context)
{
    if (!m_final)
    {
        RenderThreadCreateScreenQuad(context, m_final, "shaderfinalluminance.shader");
        // Replaces the linear sampler that RenderThreadCreateScreenQuad has just put on unit 0, so
        // this has to come after the quad is made.
        UsePointSampling(m_final.Get(), 1);
    }
    if (!m_adapt)
    {
        RenderThreadCreateScreenQuad(context, m_adapt, "shaderadaptluminance.shader");
        // Two units, because the adaptation pass reads the previous value on unit 0 and the
        // measured one on unit 1; quad creation sets a sampler on unit 0 only.
        UsePointSampling(m_adapt.Get(), 2);
    }
    if (!m_initial)
    {
        RenderThreadCreateScreenQuad(context, m_initial, "shaderinitialluminance.shader");
        UsePointSampling(m_initial.Get(), 1);
    }
    // The three persistent targets are made together, and m_adapted[0] alone tells whether that
    // has happened.
    if (!m_adapted[0])
    {
        const eKeRenderTextureFormat format = eKeRenderTextureFormat(k_floatFormat);
        m_adapted[0] = KeRenderTexture::RenderThreadCreateRenderTarget(context, 1, 1, format, 1, 0, 0);
        m_adapted[1] = KeRenderTexture::RenderThreadCreateRenderTarget(context, 1, 1, format, 1, 0, 0);
        m_exposure = KeRenderTexture::RenderThreadCreateRenderTarget(context, 1, 1, format, 1, 0, 0);
    }
}

KeCoreRefPtr<KeRenderTexture> KeSceneTaskSampleLuminance::RenderThreadProcess(
    KeRenderContext& context, const KeCoreRefPtr<KeRenderTexture>& scene, const KeSceneTaskParams& params,
    uint32_t reset)
{
    // One width and height pair for each step in drawing order: quarter copy, initial luminance,
    // the two reductions, and the final measurement.
    uint32_t sizes[5][2];
    KeSceneLuminance::GetChainSizes(scene ? scene->GetWidth() : 0u, scene ? scene->GetHeight() : 0u, sizes);
    KeCoreRefPtr<KeRenderTexture> quarter = RenderThreadDownsample(context, scene, sizes[0][0], sizes[0][1]);
    KeCoreRefPtr<KeRenderTexture> initial =
        RenderThreadSampleLuminance(context, quarter, sizes[1][0], sizes[1][1], 0, params);
    RenderThreadReturnPooled(context, quarter);
    KeCoreRefPtr<KeRenderTexture> sixteen = RenderThreadDownsample(context, initial, sizes[2][0], sizes[2][1]);
    RenderThreadReturnPooled(context, initial);
    KeCoreRefPtr<KeRenderTexture> four = RenderThreadDownsample(context, sixteen, sizes[3][0], sizes[3][1]);
    RenderThreadReturnPooled(context, sixteen);
    KeCoreRefPtr<KeRenderTexture> measured =
        RenderThreadSampleLuminance(context, four, sizes[4][0], sizes[4][1], 1, params);
    RenderThreadReturnPooled(context, four);
    // measured stays out of the pool until this returns, because both adaptation draws sample it.
    KeCoreRefPtr<KeRenderTexture> exposure = RenderThreadAdaptLuminance(context, measured, params, reset);
    RenderThreadReturnPooled(context, measured);
    return exposure;
}

KeCoreRefPtr<KeRenderTexture> KeSceneTaskSampleLuminance::RenderThreadSampleLuminance(
    KeRenderContext& context, const KeCoreRefPtr<KeRenderTexture>& source, uint32_t width, uint32_t height,
    uint32_t final, const KeSceneTaskParams& params)
{
    KeCoreRefPtr<KeRenderTexture> target = RenderThreadUsePooled(context, width, height, k_floatFormat);
    KeRenderPrimitive* quad = final ? m_final.Get() : m_initial.Get();
    if (!target || !source || !quad || !quad->m_material)
        return target;
    KeRenderMaterial& material = *quad->m_material;
    KeVector4 offsets[16];
    // The final pass reads 4 x 4 = 16 taps and the initial one 3 x 3 = 9, so the array of 16 fits
    // the larger grid. For a source 4 texels wide, n = 4 gives x offsets of -0.375, -0.125, 0.125
    // and 0.375, which land on the four texel centres when added to 0.5.
    const uint32_t n = final ? 4u : 3u;
    GetDownscaleSampleOffsets(source->GetWidth(), source->GetHeight(), n, offsets);
    RenderThreadSetRegister(context, material, 0, KeRenderShaderDef::k_stagePixel, 0, offsets, n * n);
    if (final)
    {
        // Register 16 is the first one after the sixteen offsets in 0 to 15. Only the final pass
        // gets the exposure range.
        const KeVector4 range(params.m_fExposureMin, params.m_fExposureMax, params.m_fExposureKey, 0.0f);
        RenderThreadSetRegister(context, material, 0, KeRenderShaderDef::k_stagePixel, 16, &range, 1);
    }
    Bind(material, 0, source.Get());
    // Flags of 0 ask for no clear: the viewport is the whole target and the pass state has
    // blending off, so old contents do not show through.
    if (RenderThreadBeginOn(context, target.Get(), 0u))
    {
        RenderThreadDraw2DQuad(context, final ? m_final : m_initial, nullptr, 0);
        RenderThreadEnd(context);
    }
    return target;
}

KeCoreRefPtr<KeRenderTexture> KeSceneTaskSampleLuminance::RenderThreadAdaptLuminance(
    KeRenderContext& context, const KeCoreRefPtr<KeRenderTexture>& measured, const KeSceneTaskParams& params,
    uint32_t reset)
{
    // With m_uPingPong at 0, last is m_adapted[0] and next is m_adapted[1]; the flip below makes
    // the following call read what this one draws. Two textures are needed because the pass
    // samples last while next is the render target.
    KeRenderTexture* last = m_adapted[m_uPingPong].Get();
    KeRenderTexture* next = m_adapted[m_uPingPong ^ 1u].Get();
    m_uPingPong ^= 1u;
    if (!m_adapt || !m_adapt->m_material || !last || !next || !measured)
        return m_exposure;
    KeRenderMaterial& material = *m_adapt->m_material;
    // A reset reaches the shader only as an elapsed time of 0; no other constant carries it.
    const float t = reset ? 0.0f : KeSceneNodeBase::ms_rtTimeStep;
    KeVector4 toneMap[3];
    KeSceneToneMap::GetFilmicConstants(params, toneMap);
    // The third lane is taken from the derived tone-map constants, not from m_fFilmicB[2], so a
    // change in GetFilmicConstants also changes this pass.
    const KeVector4 filmicB(params.m_fFilmicB[0], params.m_fFilmicB[1], toneMap[1].z, params.m_fFilmicB[3]);
    const KeVector4 range(params.m_fExposureMin, params.m_fExposureMax, params.m_fExposureKey,
                          KeSceneLuminance::k_speed);
    // Registers 1 and 2 and both textures are the same for the two draws, so they are set once
    // before the loop.
    RenderThreadSetRegister(context, material, 0, KeRenderShaderDef::k_stagePixel, 1, &filmicB, 1);
    RenderThreadSetRegister(context, material, 0, KeRenderShaderDef::k_stagePixel, 2, &range, 1);
    Bind(material, 0, last);
    Bind(material, 1, measured.Get());
    // GL ES 2.0 draws one colour target at a time: the adapted value and the
    // exposure are two draws of the same pass, told apart by the second lane of
    // the elapsed-time constant. Both read only last and measured, so they agree.
    KeRenderTexture* outputs[2] = {next, m_exposure.Get()};
    for (uint32_t output = 0; output < 2; ++output)
    {
        // Register 0 is rewritten before each draw: (t, 0) while drawing next, (t, 1) while
        // drawing the exposure.
        const KeVector4 elapsed(t, float(output), 0.0f, 0.0f);
        RenderThreadSetRegister(context, material, 0, KeRenderShaderDef::k_stagePixel, 0, &elapsed, 1);
        if (RenderThreadBeginOn(context, outputs[output], 0u))
        {
            RenderThreadDraw2DQuad(context, m_adapt, nullptr, 0);
            RenderThreadEnd(context);
        }
    }
    return m_exposure;
}
