/*
 * Supplies the parts a full-screen pass is put together from: a quad with its shader, constants
 * addressed by register, a pooled target, and a begin that covers the whole of it. The downsample
 * and blur passes take the same path through them: get a target, set constants and source texture,
 * begin, draw, end, and hand the target over to the caller, who has to return it to the pool. The
 * quads must be created beforehand; without one a pass still returns its target, but nothing has
 * been drawn into it. The functions that compute tap tables, sizes and scale vectors are plain
 * arithmetic on their arguments and use no task state.
 */
#include "engine/scene/KeSceneTaskSfxBase.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/render/KeRenderManager.h"
#include "engine/render/KeRenderMaterial.h"
#include "engine/render/KeRenderPrimitive.h"
#include "engine/render/KeRenderShader.h"
#include "engine/render/KeRenderShaderConstantTable.h"
#include "engine/render/KeRenderShaderDef.h"
#include "engine/render/KeRenderTexture.h"
#include "engine/resource/KeResourceDatabase.h"
#include "engine/resource/KeResourceManager.h"

#include <cmath>

namespace
{
KeRenderSamplerState MakeSampler(uint32_t packed)
{
    KeRenderSamplerState state;
    state.m_packed = packed;
    state.m_colour = KeRenderSamplerState::k_white;
    return state;
}

KeRenderBlendState MakeNoAlphaNoDepth()
{
    // The opaque pair with culling off and blending, depth writes and the depth
    // test cleared.
    KeRenderBlendState state(0x0002A001003E67C0ull);
    state.m_low &= ~((1u << 2) | (1u << 7) | (1u << 8));
    state.SetCullMode(2);
    return state;
}
} // namespace

const KeRenderSamplerState& KeSceneTaskSfxBase::GetLinearBlend()
{
    // Built on the first call and shared from then on. C++11 guards the initialisation of a local
    // static, so two threads arriving together still build it once, and the returned reference
    // stays valid for callers that keep it.
    static const KeRenderSamplerState s_state = MakeSampler(0x5412u);
    return s_state;
}

const KeRenderSamplerState& KeSceneTaskSfxBase::GetPointBlend()
{
    static const KeRenderSamplerState s_state = MakeSampler(0xA12u);
    return s_state;
}

const KeRenderBlendState& KeSceneTaskSfxBase::GetNoAlphaNoDepthBlend()
{
    static const KeRenderBlendState s_state = MakeNoAlphaNoDepth();
    return s_state;
}

void KeSceneTaskSfxBase::GetGaussSampleOffsets(uint32_t width, uint32_t height, KeVector4* out, uint32_t count,
                                               float weightScale, float texelScale, float sigmaScale,
                                               uint32_t horizontal)
{
    if (!out)
        return;
    // The whole table is cleared before the count is checked, so a caller that uploads all count
    // vectors never sends stale ones, even when fewer taps are filled.
    for (uint32_t i = 0; i < count; ++i)
        out[i] = KeVector4(0.0f, 0.0f, 0.0f, 0.0f);
    // Rounds an even count down to an odd number of taps so that there is a middle one: 9 gives 9
    // - 1 + 1 = 9, while 8 gives 8 - 1 + 0 = 7 and leaves the last vector zero. For a count of 0
    // the unsigned subtraction wraps to a huge value, which the test below turns away.
    const uint32_t taps = count - 1 + (count & 1);
    if (count == 0 || taps > count)
        return;
    const int half = int(taps >> 1);
    const uint32_t size = horizontal ? width : height;
    // Texture coordinates per tap: a width of 512 with texelScale 1 gives 1/512, one texel. A size
    // of 0 puts every tap at the centre instead of dividing by zero.
    const float step = size ? texelScale / float(size) : 0.0f;
    // The spread follows the reach of the taps. With 9 taps half is 4, so a sigmaScale of 0.5
    // gives sigma 2 and a divisor of 8, and the outermost tap weighs exp(-16 / 8), about 0.135 of
    // the middle one. A single tap has half 0 and therefore sigma 0, which is the case the weight
    // below treats separately.
    const float sigma = float(half) * sigmaScale;
    const float twoSigmaSquared = 2.0f * sigma * sigma;
    float sum = 0.0f;
    for (int k = -half; k <= half; ++k)
    {
        // Gaussian density at k; a zero sigma leaves only the middle tap.
        const float weight = twoSigmaSquared > 0.0f
                                 ? std::exp(-float(k * k) / twoSigmaSquared) / std::sqrt(3.14159265f * twoSigmaSquared)
                                 : (k == 0 ? 1.0f : 0.0f);
        // Shifts k from -half..half to an index starting at 0; for nine taps, -4 goes to 0 and 4
        // to 8.
        KeVector4& tap = out[k + half];
        tap.x = horizontal ? step * float(k) : 0.0f;
        tap.y = horizontal ? 0.0f : step * float(k);
        tap.z = weight;
        sum += weight;
    }
    // Dividing by the actual sum makes up for the tails of the curve that the finite number of
    // taps cuts off, so the brightness of a flat area depends on weightScale and not on sigma.
    const float scale = sum > 0.0f ? weightScale / sum : 0.0f;
    for (uint32_t i = 0; i < taps; ++i)
        out[i].z *= scale;
}

void KeSceneTaskSfxBase::GetDownscaleSampleOffsets(uint32_t width, uint32_t height, uint32_t n, KeVector4* out)
{
    // Returns with out untouched, unlike the gaussian table, which is zeroed first.
    if (!out || width == 0 || height == 0)
        return;
    // Centres the grid on the sampled point: n = 3 gives a middle of 1 and offsets of -1, 0 and 1
    // texels, n = 4 gives 1.5 and offsets of -1.5, -0.5, 0.5 and 1.5.
    const float middle = (float(n) - 1.0f) * 0.5f;
    for (uint32_t r = 0; r < n; ++r)
    {
        for (uint32_t c = 0; c < n; ++c)
        {
            out[r * n + c].x = (float(c) - middle) / float(width);
            out[r * n + c].y = (float(r) - middle) / float(height);
        }
    }
}

void KeSceneTaskSfxBase::GetDownsampleSize(uint32_t width, uint32_t height, uint32_t shift, uint32_t& outWidth,
                                           uint32_t& outHeight)
{
    // Shifting a 32-bit value by 32 or more is undefined in C++, so such shifts give 0 explicitly.
    // A small source can also reach 0, as 3 >> 2 does, and RenderThreadUsePooled then returns
    // null.
    outWidth = shift < 32 ? width >> shift : 0u;
    outHeight = shift < 32 ? height >> shift : 0u;
}

KeVector4 KeSceneTaskSfxBase::GetViewportScaleBias(uint32_t targetWidth, uint32_t targetHeight, float x, float y,
                                                   float w, float h)
{
    const float tw = float(targetWidth);
    const float th = float(targetHeight);
    // For a 1024 x 512 target and a viewport at (256, 0) of 512 x 512 this is (0.25, 0, 2, 1).
    return KeVector4(tw > 0.0f ? x / tw : 0.0f, th > 0.0f ? y / th : 0.0f, w > 0.0f ? tw / w : 0.0f,
                     h > 0.0f ? th / h : 0.0f);
}

KeVector4 KeSceneTaskSfxBase::GetRadiusMinMaxFalloff(float radialMin, float radialMax, float radialPower)
{
    // The last lane is a ready reciprocal, so a shader can multiply instead of dividing: a range
    // of 0.25 to 0.75 gives 1 / 0.5 = 2.
    return KeVector4(radialMin, radialMax, radialPower, radialMax > radialMin ? 1.0f / (radialMax - radialMin) : 0.0f);
}

KeSceneTaskSfxBase::KeSceneTaskSfxBase()
{
}

KeSceneTaskSfxBase::~KeSceneTaskSfxBase()
{
}

KeCoreRefPtr<KeRenderShader> KeSceneTaskSfxBase::FindShader(const char* name)
{
    if (!g_pKeResourceManager || !name)
        return KeCoreRefPtr<KeRenderShader>();
    return g_pKeResourceManager->GetDatabase().FindResourceByName<KeRenderShader>(name);
}

void KeSceneTaskSfxBase::RenderThreadCreateScreenQuad(KeRenderContext& context, KeCoreRefPtr<KeRenderPrimitive>& out,
                                                      const char* shaderName)
{
    // A filled out is left alone, so the creation functions can be called repeatedly without
    // replacing a quad or the sampler a caller has since changed on it.
    if (out)
        return;
    KeCoreRefPtr<KeRenderShader> shader = FindShader(shaderName);
    RenderThreadCreate2DQuad(context, out, shader.Get(), 1);
    if (out && out->m_material)
    {
        // Only unit 0 gets a sampler here. A pass with more textures, or one that needs point
        // sampling, has to set its own after this call.
        out->m_material->SetSamplerState(0, GetLinearBlend());
        out->m_material->SetPassState(0, GetNoAlphaNoDepthBlend());
    }
}

void KeSceneTaskSfxBase::RenderThreadCreateDownsample(KeRenderContext& context)
{
    RenderThreadCreateScreenQuad(context, m_downsample, "shaderdownsample4x4.shader");
}

void KeSceneTaskSfxBase::RenderThreadCreateGaussianBlur(KeRenderContext& context)
{
    RenderThreadCreateScreenQuad(context, m_gauss, "shadergaussblur.shader");
}

void KeSceneTaskSfxBase::RenderThreadSetRegister(KeRenderContext& context, KeRenderMaterial& material, uint32_t pass,
                                                 uint32_t stage, uint32_t reg, const KeVector4* values, uint32_t count)
{
    // A pass without a shader, definition or constant table is skipped silently, so a caller gets
    // no sign that its values were not written.
    const KeRenderMaterial::Pass* entry = material.GetPass(pass);
    if (!entry || !entry->m_shader || !entry->m_shader->GetDef())
        return;
    const KeRenderShaderConstantTable* table = entry->m_shader->GetDef()->GetConstantTable(stage);
    if (!table)
        return;
    // The material addresses constants by their index in the shader's table, not by register
    // number, so the register is translated first; 0xFFFFFFFF is the answer for one that is not
    // declared.
    const unsigned int index = table->FindDeclaredRegister(reg);
    if (index != 0xFFFFFFFFu)
        material.RenderThreadSetConstant(context, stage, index, values, count, 0, pass);
}

KeCoreRefPtr<KeRenderTexture> KeSceneTaskSfxBase::RenderThreadUsePooled(KeRenderContext& context, uint32_t width,
                                                                        uint32_t height, uint32_t format)
{
    // A zero size yields null instead of a request to the pool, so callers have to test the result
    // before they draw.
    if (!g_pRenderManager || width == 0 || height == 0)
        return KeCoreRefPtr<KeRenderTexture>();
    KeRenderTextureCreationParams params;
    params.m_width = uint16_t(width & 0xFFFFu);
    params.m_height = uint16_t(height & 0xFFFFu);
    // The mask keeps only the format code, which is why callers may pass the complete word from a
    // source's GetFormat().
    params.m_format = 0x220u | (format & KeRenderTextureCreationParams::k_formatMask);
    return g_pRenderManager->GetTargetManager().RenderThreadUseTexture(context, params);
}

void KeSceneTaskSfxBase::RenderThreadReturnPooled(KeRenderContext& context, KeCoreRefPtr<KeRenderTexture>& texture)
{
    if (g_pRenderManager && texture)
        g_pRenderManager->GetTargetManager().RenderThreadReturnTexture(context, texture);
    // Cleared even without a render manager, so the caller's pointer cannot be used again after
    // this call.
    texture = nullptr;
}

unsigned int KeSceneTaskSfxBase::RenderThreadBeginOn(KeRenderContext& context, KeRenderTexture* target,
                                                     uint32_t clearFlags)
{
    // RenderThreadBegin receives only the context, so the pass is described through these members.
    // All of them are set on each call, and depth is dropped, so that nothing from the previous
    // pass carries over.
    m_colour[0].m_texture = target;
    m_colour[0].m_uFace = 0;
    m_depth = nullptr;
    m_clear.m_flags = clearFlags;
    m_clear.m_red = m_clear.m_green = m_clear.m_blue = m_clear.m_alpha = 0.0f;
    m_viewport.m_x = 0;
    m_viewport.m_y = 0;
    m_viewport.m_width = target ? int32_t(target->GetWidth()) : 0;
    m_viewport.m_height = target ? int32_t(target->GetHeight()) : 0;
    m_viewport.m_minDepth = 0.0f;
    m_viewport.m_maxDepth = 1.0f;
    // A null target starts no pass and gives 0. Callers draw and call RenderThreadEnd only on a
    // non-zero result, which keeps begin and end paired.
    return target ? RenderThreadBegin(context) : 0u;
}

KeCoreRefPtr<KeRenderTexture> KeSceneTaskSfxBase::RenderThreadDownsample(KeRenderContext& context,
                                                                         const KeCoreRefPtr<KeRenderTexture>& source,
                                                                         uint32_t width, uint32_t height)
{
    if (!source)
        return KeCoreRefPtr<KeRenderTexture>();
    KeCoreRefPtr<KeRenderTexture> target = RenderThreadUsePooled(context, width, height, source->GetFormat());
    if (!target || !m_downsample || !m_downsample->m_material)
        return target;
    KeRenderMaterial& material = *m_downsample->m_material;
    if (material.GetTexture(0) != source.Get())
        material.SetTexture(0, source.Get());
    if (RenderThreadBeginOn(context, target.Get(), 15u))
    {
        RenderThreadDraw2DQuad(context, m_downsample, nullptr, 0);
        RenderThreadEnd(context);
    }
    return target;
}

KeCoreRefPtr<KeRenderTexture> KeSceneTaskSfxBase::RenderThreadDownsample(KeRenderContext& context,
                                                                         const KeCoreRefPtr<KeRenderTexture>& source,
                                                                         uint32_t shift)
{
    // Tested here as well as in the overload below, because the source's size is read first.
    if (!source)
        return KeCoreRefPtr<KeRenderTexture>();
    uint32_t width = 0, height = 0;
    // A 1280 x 720 source with a shift of 2 becomes 320 x 180.
    GetDownsampleSize(source->GetWidth(), source->GetHeight(), shift, width, height);
    return RenderThreadDownsample(context, source, width, height);
}

KeCoreRefPtr<KeRenderTexture> KeSceneTaskSfxBase::RenderThreadGaussBlurr(KeRenderContext& context,
                                                                         const KeCoreRefPtr<KeRenderTexture>& source,
                                                                         float weightScale, float texelScale,
                                                                         float sigmaScale, uint32_t horizontal)
{
    if (!source)
        return KeCoreRefPtr<KeRenderTexture>();
    KeCoreRefPtr<KeRenderTexture> target =
        RenderThreadUsePooled(context, source->GetWidth(), source->GetHeight(), source->GetFormat());
    if (!target || !m_gauss || !m_gauss->m_material)
        return target;
    KeRenderMaterial& material = *m_gauss->m_material;
    KeVector4 taps[9];
    // The target has the source's size, so an offset computed from it is also right in source
    // texels.
    GetGaussSampleOffsets(target->GetWidth(), target->GetHeight(), taps, 9, weightScale, texelScale, sigmaScale,
                          horizontal);
    // The same nine vectors are offered to both stages; RenderThreadSetRegister skips a stage
    // whose shader does not declare register 0, so the shader may use them in either one.
    RenderThreadSetRegister(context, material, 0, KeRenderShaderDef::k_stageVertex, 0, taps, 9);
    RenderThreadSetRegister(context, material, 0, KeRenderShaderDef::k_stagePixel, 0, taps, 9);
    if (material.GetTexture(0) != source.Get())
        material.SetTexture(0, source.Get());
    if (RenderThreadBeginOn(context, target.Get(), 15u))
    {
        RenderThreadDraw2DQuad(context, m_gauss, nullptr, 0);
        RenderThreadEnd(context);
    }
    return target;
}

KeCoreRefPtr<KeRenderTexture> KeSceneTaskSfxBase::RenderThreadGaussBlurr(KeRenderContext& context,
                                                                         const KeCoreRefPtr<KeRenderTexture>& source,
                                                                         float weightScale, float texelScale,
                                                                         float sigmaScale)
{
    KeCoreRefPtr<KeRenderTexture> across = RenderThreadGaussBlurr(context, source, weightScale, texelScale, sigmaScale, 1);
    // The vertical pass keeps the gain of one pass only: the weights of each pass
    // sum to weightScale, so a flat area comes out weightScale times as bright.
    KeCoreRefPtr<KeRenderTexture> result = RenderThreadGaussBlurr(context, across, 1.0f, texelScale, sigmaScale, 0);
    // across can go back once the vertical pass has read it. If the first pass gave null, the
    // second one did too, and this call only clears the pointer.
    RenderThreadReturnPooled(context, across);
    return result;
}
