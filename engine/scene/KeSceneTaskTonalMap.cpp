/*
 * Combines the scene texture with exposure, bloom, depth, a blur mask and an optional overlay into
 * the current target, using one material whose pass is picked by a variant and a motion blur
 * technique. The create step has to run first, because it makes the primitive that holds the
 * material; without that, processing draws nothing. Processing hands the camera, target and
 * viewport to the velocity task, uploads constants for the passes a draw may use, binds the
 * textures, then draws. Without motion blur that is one quad; with it, the viewport is cut into
 * horizontal bands whose vertices are rewritten into the same primitive each time.
 */
#include "engine/scene/KeSceneTaskTonalMap.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/render/KeRenderManager.h"
#include "engine/render/KeRenderMaterial.h"
#include "engine/render/KeRenderPrimitive.h"
#include "engine/render/KeRenderShader.h"
#include "engine/render/KeRenderShaderDef.h"
#include "engine/render/KeRenderTexture.h"
#include "engine/render/KeRenderTextureCreationParams.h"
#include "engine/render/KeRenderVertexStream.h"
#include "engine/scene/KeSceneNodeCamera.h"
#include "engine/scene/KeSceneTaskParams.h"
#include "engine/scene/KeSceneTaskVelocity.h"
#include "engine/scene/KeSceneToneMap.h"

#include <cstring>

// Nonzero makes each band map the whole height of the texture rectangle instead of its own slice,
// so the band layout becomes visible on screen.
uint32_t KeSceneTaskTonalMap::ms_uShowTiles = 0;

namespace
{
// Copied byte for byte into the quad's vertex stream, so the order and size of the fields must
// stay in step with that stream's layout. z and w carry blur levels, not a position.
struct BandVertex
{
    float m_x, m_y, m_z, m_w, m_u, m_v;
};

// Makes a 1x1 texture with all four bytes of its texel set to value. Returns null when the
// allocation fails. The fill writes four bytes, so a change of format must keep a texel at least
// that large.
KeCoreRefPtr<KeRenderTexture> MakeTexel(KeRenderContext& context, uint8_t value)
{
    KeCoreRefPtr<KeRenderTexture> texture = KeCoreAllocator::New<KeRenderTexture>();
    if (!texture)
        return texture;
    KeRenderTextureCreationParams params;
    params.m_width = 1;
    params.m_height = 1;
    params.m_format = 33u;
    texture->RenderThreadCreate(context, &params);
    KeRenderTextureLock lock;
    texture->RenderThreadLock(context, 0, 0, lock);
    if (lock.m_pData)
        std::memset(lock.m_pData, value, 4);
    texture->RenderThreadUnlock(context, 0, 0, lock);
    return texture;
}

// Leaves the material alone when the unit already holds this texture, which spares a redundant set
// on each frame.
void Bind(KeRenderMaterial& material, uint32_t unit, KeRenderTexture* texture)
{
    if (material.GetTexture(unit) != texture)
        material.SetTexture(unit, texture);
}
} // namespace

KeSceneTaskTonalMap::KeSceneTaskTonalMap() : m_uLastVariant(0)
{
}

KeSceneTaskTonalMap::~KeSceneTaskTonalMap()
{
}

uint32_t KeSceneTaskTonalMap::GetIsMotionBlurSupported()
{
    return g_pRenderManager ? g_pRenderManager->m_depthTextureExt : 0u;
}

void KeSceneTaskTonalMap::RenderThreadOnCreate(KeRenderContext& context)
{
    RenderThreadCreate(context);
}

// Each part is guarded by its own null check, so a repeated call makes only what is still missing.
void KeSceneTaskTonalMap::RenderThreadCreate(KeRenderContext& context)
{
    if (!m_velocity)
    {
        m_velocity = KeCoreAllocator::New<KeSceneTaskVelocity>();
        if (m_velocity)
            m_velocity->RenderThreadOnCreate(context);
    }
    if (!m_combine)
    {
        // These references keep the shaders alive while the raw pointers are handed to the quad's
        // creation. A pass that gets no name leaves a null entry in its slot.
        KeCoreRefPtr<KeRenderShader> shaders[KeSceneToneMap::k_passCount];
        KeRenderShader* raw[KeSceneToneMap::k_passCount];
        for (uint32_t pass = 0; pass < KeSceneToneMap::k_passCount; ++pass)
        {
            char name[64];
            if (KeSceneToneMap::GetPassShaderName(pass, name, sizeof(name)))
                shaders[pass] = FindShader(name);
            raw[pass] = shaders[pass].Get();
        }
        RenderThreadCreate2DQuad(context, m_combine, raw, KeSceneToneMap::k_passCount, 8);
        if (m_combine && m_combine->m_material)
        {
            for (uint32_t pass = 0; pass < KeSceneToneMap::k_passCount; ++pass)
                m_combine->m_material->SetPassState(pass, GetNoAlphaNoDepthBlend());
        }
    }
    // The two fallback texels are made as a pair: if either is missing, both are replaced.
    if (!m_grey || !m_black)
    {
        m_grey = MakeTexel(context, 128);
        m_black = MakeTexel(context, 0);
    }
}

void KeSceneTaskTonalMap::RenderThreadProcess(KeRenderContext& context, const KeCoreRefPtr<KeRenderTexture>& scene,
                                              const KeCoreRefPtr<KeRenderTexture>& exposure,
                                              const KeCoreRefPtr<KeRenderTexture>& bloom,
                                              const KeCoreRefPtr<KeRenderTexture>& depth,
                                              const KeCoreRefPtr<KeRenderTexture>& blurMask,
                                              const KeSceneTaskParams& params)
{
    // Must come before the combine, which asks the velocity task to write its constants for this
    // same camera, target and viewport.
    if (m_velocity)
    {
        m_velocity->m_camera = m_camera;
        m_velocity->m_colour[0].m_texture = m_colour[0].m_texture;
        m_velocity->m_colour[0].m_uFace = 0;
        m_velocity->m_viewport = m_viewport;
    }
    RenderThreadFinalCombine(context, m_combine.Get(), scene, exposure, bloom, depth, blurMask, params);
}

void KeSceneTaskTonalMap::RenderThreadFinalCombine(KeRenderContext& context, KeRenderPrimitive* combine,
                                                   const KeCoreRefPtr<KeRenderTexture>& scene,
                                                   const KeCoreRefPtr<KeRenderTexture>& exposure,
                                                   const KeCoreRefPtr<KeRenderTexture>& bloom,
                                                   const KeCoreRefPtr<KeRenderTexture>& depth,
                                                   const KeCoreRefPtr<KeRenderTexture>& blurMask,
                                                   const KeSceneTaskParams& params)
{
    if (!combine || !combine->m_material || !scene)
        return;
    KeRenderMaterial& material = *combine->m_material;
    const uint32_t hdr = params.m_uAllowHDR ? 1u : 0u;
    const uint32_t words[2] = {g_pRenderManager ? g_pRenderManager->m_toneMapWords[0] : 0u,
                               g_pRenderManager ? g_pRenderManager->m_toneMapWords[1] : 0u};
    // Bit 4 of the result decides below whether the colour grading rows are uploaded.
    const uint32_t variant =
        KeSceneToneMap::ChooseVariant(hdr, words[0], words[1], params.m_uAllowColourToning, params.m_fTintLerp);
    m_uLastVariant = variant;
    // Blur needs the setting, a camera and a depth texture together; if one is absent the plain
    // quad is drawn instead.
    const uint32_t motionBlur = params.m_uAllowMotionBlur && m_camera && depth ? 1u : 0u;

    unsigned int width = 0, height = 0;
    GetTargetSize(width, height);
    const float W = width ? float(width) : 1.0f;
    const float H = height ? float(height) : 1.0f;
    const float x = float(m_viewport.m_x), y = float(m_viewport.m_y);
    const float w = float(m_viewport.m_width), h = float(m_viewport.m_height);

    KeVector4 filmic[3];
    KeSceneToneMap::GetFilmicConstants(params, filmic);
    // Starts one pixel inside the viewport and shrinks its size by one pixel, as fractions of the
    // target. A 1280x720 viewport at the origin of a target of that size gives (1/1280, 1/720,
    // 1279/1280, 719/720).
    const KeVector4 sourceViewport((x + 1.0f) / W, (y + 1.0f) / H, (w - 1.0f) / W, (h - 1.0f) / H);
    float velocityScale = params.m_fVelocityScale;
    const float lastStep = m_camera ? m_camera->GetRenderLastData().m_fTimeStep : 0.0f;
    // Normalises the blur to a step of 1/60 second. A step of 1/30 gives a divisor of 2 and halves
    // the scale; 1/60 leaves it unchanged. The test also keeps a zero step, or a missing camera,
    // from dividing by zero.
    if (lastStep > 0.0f)
        velocityScale /= 60.0f * lastStep;
    const KeVector4 velScale(velocityScale * w / W, velocityScale * h / H, 0.0f, 0.0f);
    const float lerp = params.m_fTintLerp;
    const KeSceneTaskParams::Colour* rows[3] = {&params.m_redRow, &params.m_greenRow, &params.m_blueRow};
    KeVector4 grade[3];
    for (uint32_t r = 0; r < 3; ++r)
    {
        float lane[3];
        for (uint32_t c = 0; c < 3; ++c)
        {
            const float identity = r == c ? 1.0f : 0.0f;
            // Blends from the identity matrix towards the configured row. With lerp 0.25, a
            // diagonal entry of 0.6 becomes 1 + (0.6 - 1) * 0.25 = 0.9 and an off-diagonal 0.2
            // becomes 0.05. At lerp 0 the colours pass through unchanged.
            lane[c] = identity + (rows[r]->c[c] - identity) * lerp;
        }
        grade[r] = KeVector4(lane[0], lane[1], lane[2], lerp);
    }
    const KeVector4 overlay(params.m_fOverlayBlend, params.m_fOverlayBlend, params.m_fOverlayBlend,
                            params.m_fOverlayBlend);
    // The pixel's place over the viewport: the blur's radius and the overlay,
    // which covers the viewport whatever part of the target that is.
    const KeVector4 scaleBias = GetViewportScaleBias(width, height, x, y, w, h);

    // Registers are written per pass, and different bands may draw with different techniques, so
    // with blur on each technique's pass needs its own copy. The plain quad uses technique 0
    // alone.
    const uint32_t techniques = motionBlur ? KeSceneToneMap::k_techniqueCount : 1u;
    for (uint32_t technique = 0; technique < techniques; ++technique)
    {
        const uint32_t pass = KeSceneToneMap::GetPassIndex(variant, technique);
        if (hdr)
        {
            for (uint32_t i = 0; i < 3; ++i)
                RenderThreadSetRegister(context, material, pass, KeRenderShaderDef::k_stagePixel, i, &filmic[i], 1);
        }
        if (motionBlur)
        {
            RenderThreadSetRegister(context, material, pass, KeRenderShaderDef::k_stagePixel, 19, &sourceViewport, 1);
            RenderThreadSetRegister(context, material, pass, KeRenderShaderDef::k_stagePixel, 12, &velScale, 1);
            if (m_velocity)
                m_velocity->RenderThreadSetConstants(context, &material, params, pass);
        }
        if (variant & 4u)
        {
            for (uint32_t i = 0; i < 3; ++i)
                RenderThreadSetRegister(context, material, pass, KeRenderShaderDef::k_stagePixel, 15 + i, &grade[i], 1);
        }
        RenderThreadSetRegister(context, material, pass, KeRenderShaderDef::k_stagePixel, 20, &overlay, 1);
        RenderThreadSetRegister(context, material, pass, KeRenderShaderDef::k_stageVertex, 63, &scaleBias, 1);
    }

    KeRenderTexture* black = m_black.Get();
    // At equal sizes point sampling fetches the scene without filtering; otherwise it has to be
    // scaled and linear filtering is used. The comparison is with the whole target, not the
    // viewport.
    const uint32_t sameSize = scene->GetWidth() == width && scene->GetHeight() == height;
    const KeRenderSamplerState& sceneSampler = sameSize ? GetPointBlend() : GetLinearBlend();
    Bind(material, 0, scene.Get());
    // Missing exposure falls back to the mid-grey texel, while the other optional inputs fall back
    // to black, so a texture left from an earlier frame does not linger on a unit.
    Bind(material, 1, exposure ? exposure.Get() : m_grey.Get());
    Bind(material, 2, bloom ? bloom.Get() : black);
    Bind(material, 3, depth ? depth.Get() : black);
    Bind(material, 4, blurMask ? blurMask.Get() : black);
    Bind(material, 5, params.m_uUseMotionBlurTintMask && blurMask ? blurMask.Get() : black);
    Bind(material, 6, params.m_overlayTexture ? params.m_overlayTexture.Get() : black);
    material.SetSamplerState(0, sceneSampler);
    material.SetSamplerState(1, GetPointBlend());
    material.SetSamplerState(2, GetLinearBlend());
    material.SetSamplerState(3, GetPointBlend());
    material.SetSamplerState(4, sceneSampler);
    material.SetSamplerState(5, sceneSampler);
    material.SetSamplerState(6, GetLinearBlend());

    // Nothing may be drawn when the begin fails, and the matching end is then skipped too.
    if (!RenderThreadBegin(context))
        return;
    KeCoreRefPtr<KeRenderPrimitive> quad(combine);
    if (motionBlur)
        RenderThreadDrawTiledQuads(context, quad, nullptr, variant, params.m_uBlurSteps, params.m_uAdaptiveBlurTiles);
    else
    {
        // The banded path moves the base vertex of this same primitive, and the single quad has to
        // start at the first vertex.
        combine->m_baseVertex = 0;
        RenderThreadDraw2DQuad(context, quad, nullptr, KeSceneToneMap::GetPassIndex(variant, 0));
    }
    RenderThreadEnd(context);
}

// Rebuilds the vertex stream with six vertices per band, then draws the bands with the passes
// planned for them. A null uvRect means the viewport's own texture rectangle, held as origin u, v
// and extent u, v.
void KeSceneTaskTonalMap::RenderThreadDrawTiledQuads(KeRenderContext& context,
                                                     const KeCoreRefPtr<KeRenderPrimitive>& combine,
                                                     const float* uvRect, uint32_t variant, uint32_t steps,
                                                     uint32_t tiled)
{
    if (!combine || !combine->m_vertexStreams[0])
        return;
    // Six bands is the limit here; the 36 vertices and the draw list below are sized to match, so
    // all three must change together.
    KeSceneToneMap::Band bands[6];
    const uint32_t bandCount = KeSceneToneMap::GetBands(steps, tiled, bands);
    float uv[4];
    if (uvRect)
        std::memcpy(uv, uvRect, sizeof(uv));
    else
        GetViewportUV(uv);
    // A texture coordinate v for clip height y, as the full-screen quad maps them.
    const uint32_t flipped = g_pRenderManager && g_pRenderManager->m_renderTextureOrientation;
    auto vOf = [&](float clipY) {
        // For a rectangle with origin 0 and extent 1, clip y = +1 maps to v = 0 normally and to v
        // = 1 when flipped.
        return flipped ? uv[1] + uv[3] * (clipY + 1.0f) * 0.5f : uv[1] + uv[3] * (1.0f - clipY) * 0.5f;
    };
    unsigned int width = 0, height = 0;
    GetTargetSize(width, height);
    const uint32_t shift = g_pRenderManager && g_pRenderManager->m_2dQuadWord;
    // Clip space is two units wide, so 1/width is half a pixel. The vertices move left and up by
    // that much when the render manager asks for it.
    const float dx = shift && width ? 1.0f / float(width) : 0.0f;
    const float dy = shift && height ? 1.0f / float(height) : 0.0f;

    // The level-0 band touches clip y = +1 and the bands run downwards in table
    // order, whichever way the target is oriented.
    BandVertex vertices[36];
    float top = 1.0f;
    for (uint32_t b = 0; b < bandCount; ++b)
    {
        // Heights are fractions of the viewport, doubled because clip y spans two units: a first
        // band of 0.25 runs from 1 down to 0.5. The last band is pinned to -1, so rounding in the
        // heights cannot leave a gap at the bottom.
        const float bottom = b + 1 == bandCount ? -1.0f : top - 2.0f * bands[b].m_fHeight;
        const float level = float(bands[b].m_uLevel);
        // w: the lower neighbour's level on the edge facing it, else the band's own.
        const float topW = tiled ? (b > 0 ? float(bands[b - 1].m_uLevel) : level) : level;
        const float u0 = uv[0], u1 = uv[0] + uv[2];
        const float vTop = ms_uShowTiles ? vOf(1.0f) : vOf(top);
        const float vBottom = ms_uShowTiles ? vOf(-1.0f) : vOf(bottom);
        // Two triangles. z is constant over the band while w is interpolated from topW to the
        // band's level: a level 2 band below a level 0 band keeps z = 2 and has w go from 0 at its
        // top edge to 2 at its bottom.
        const BandVertex quad[6] = {
            {-1.0f, bottom, level, level, u0, vBottom}, {-1.0f, top, level, topW, u0, vTop},
            {1.0f, bottom, level, level, u1, vBottom},  {1.0f, bottom, level, level, u1, vBottom},
            {-1.0f, top, level, topW, u0, vTop},        {1.0f, top, level, topW, u1, vTop},
        };
        for (uint32_t i = 0; i < 6; ++i)
        {
            vertices[b * 6 + i] = quad[i];
            vertices[b * 6 + i].m_x -= dx;
            vertices[b * 6 + i].m_y += dy;
        }
        top = bottom;
    }
    const uint32_t vertexCount = bandCount * 6;
    KeRenderVertexStreamLock lock;
    // If the stream cannot be locked, the draw is dropped rather than made with old vertices.
    if (!combine->m_vertexStreams[0]->RenderThreadLock(context, 0, vertexCount, lock) || !lock.m_pData)
        return;
    std::memcpy(lock.m_pData, vertices, vertexCount * sizeof(BandVertex));
    combine->m_vertexStreams[0]->RenderThreadUnlock(context, vertexCount);

    KeSceneToneMap::Draw draws[6];
    const uint32_t drawCount = KeSceneToneMap::PlanDraws(bands, bandCount, variant, draws);
    combine->m_vertexCount = vertexCount;
    // A single planned draw for several bands means they share a pass, so all their vertices go
    // out in one call.
    if (drawCount == 1 && bandCount > 1)
    {
        combine->m_baseVertex = 0;
        combine->m_drawCount = vertexCount;
        combine->RenderThreadRender(context, draws[0].m_uPass);
        return;
    }
    // Here draw d covers band d, six vertices starting at d * 6. This relies on the plan listing
    // one draw per band in band order.
    for (uint32_t d = 0; d < drawCount; ++d)
    {
        combine->m_baseVertex = d * 6;
        combine->m_drawCount = 6;
        combine->RenderThreadRender(context, draws[d].m_uPass);
    }
    // Puts the shared primitive back to its first vertex for whoever draws it next.
    combine->m_baseVertex = 0;
}
