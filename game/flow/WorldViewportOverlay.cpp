#include "game/flow/WorldViewportOverlay.h"

#include "engine/core/KeVector4.h"
#include "engine/render/KeRenderMaterial.h"
#include "engine/render/KeRenderPrimitive.h"
#include "engine/render/KeRenderShader.h"
#include "engine/render/KeRenderShaderDef.h"
#include "engine/render/KeRenderTexture.h"

namespace
{
// The shader's "m_vOverlayBlend", as in the final combine.
constexpr uint32_t k_BLEND_REGISTER = 20;
// The whole overlay texture, whatever part of its target the view covers.
const float k_WHOLE_TEXTURE[4] = {0.0f, 0.0f, 1.0f, 1.0f};

// Pass-state word fields (see KeRenderBlendState).
constexpr uint32_t k_BLEND_ON = 1u << 2;
constexpr uint32_t k_WRITE_ALPHA = 1u << 21;
constexpr uint32_t k_FACTOR_ZERO = 0;
constexpr uint32_t k_FACTOR_ONE = 1;
constexpr uint32_t k_FACTOR_ONE_MINUS_SRC_ALPHA = 5;
}  // namespace

WorldViewportOverlay::WorldViewportOverlay()
{
}

WorldViewportOverlay::~WorldViewportOverlay()
{
}

KeRenderBlendState WorldViewportOverlay::GetDarkenBlend()
{
    KeRenderBlendState state = GetNoAlphaNoDepthBlend();
    state.m_low = (state.m_low | k_BLEND_ON) & ~k_WRITE_ALPHA;
    // Colour: dst x (1 - src alpha) + src x 0, added; alpha: the target's own.
    const uint32_t alphaRef = state.m_high & (255u << 22);
    state.m_high = k_FACTOR_ZERO | (k_FACTOR_ONE_MINUS_SRC_ALPHA << 4) | (0u << 8) | (k_FACTOR_ZERO << 11) |
                   (k_FACTOR_ONE << 15) | (0u << 19) | alphaRef;
    return state;
}

void WorldViewportOverlay::RenderThreadOnCreate(KeRenderContext& context)
{
    KeCoreRefPtr<KeRenderShader> shader = FindShader("worldoverlayshader.shader");
    if (!shader)
        return;
    RenderThreadCreate2DQuad(context, m_quad, shader.Get(), 1);
    if (m_quad && m_quad->m_material)
    {
        m_quad->m_material->SetSamplerState(0, GetLinearBlend());
        m_quad->m_material->SetPassState(0, GetDarkenBlend());
    }
    // Drawn over a finished frame: nothing is cleared.
    m_clear.m_flags = 0;
}

void WorldViewportOverlay::RenderThreadProcess(KeRenderContext& context, const KeSceneTask& view,
                                               KeRenderTexture* overlay, float blend)
{
    if (!overlay || !(blend > 0.0f) || !m_quad || !m_quad->m_material)
        return;
    KeRenderMaterial& material = *m_quad->m_material;
    if (material.GetTexture(0) != overlay)
        material.SetTexture(0, overlay);
    const KeVector4 lanes(blend, blend, blend, blend);
    RenderThreadSetRegister(context, material, 0, KeRenderShaderDef::k_stagePixel, k_BLEND_REGISTER, &lanes, 1);
    // The view's own target and depth, so what is drawn after this (the debug
    // overlays) still meets the view's depth.
    m_colour[0] = view.m_colour[0];
    m_depth = view.m_depth;
    m_viewport = view.m_viewport;
    if (RenderThreadBegin(context))
    {
        RenderThreadDraw2DQuad(context, m_quad, k_WHOLE_TEXTURE, 0);
        RenderThreadEnd(context);
    }
    // Pooled textures go back to their pool at the end of the frame: hold none.
    m_colour[0].m_texture = nullptr;
    m_depth = nullptr;
}
