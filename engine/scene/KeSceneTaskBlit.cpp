/*
 * Copies a source texture into colour target 0 by drawing one textured quad over it.
 * RenderThreadOnCreate has to run first: it builds the quad, and RenderThreadProcess returns
 * without drawing when there is none. Each run sets the texture, viewport and filter before
 * binding the target. A UV override stays in force for later runs until it is cleared with null.
 */
#include "engine/scene/KeSceneTaskBlit.h"

#include "engine/render/KeRenderMaterial.h"
#include "engine/render/KeRenderPrimitive.h"
#include "engine/render/KeRenderShader.h"
#include "engine/render/KeRenderTexture.h"
#include "engine/resource/KeResourceDatabase.h"
#include "engine/resource/KeResourceManager.h"

#include <cmath>

KeSceneTaskBlit::KeSceneTaskBlit() : m_uvOverride{0.0f, 0.0f, 1.0f, 1.0f}, m_uUVOverrideSet(0)
{
}

KeSceneTaskBlit::~KeSceneTaskBlit()
{
}

void KeSceneTaskBlit::RenderThreadOnCreate(KeRenderContext& context)
{
    KeCoreRefPtr<KeRenderShader> shader;
    if (g_pKeResourceManager)
        shader = g_pKeResourceManager->GetDatabase().FindResourceByName<KeRenderShader>("shaderblit.shader");
    RenderThreadCreate2DQuad(context, m_quad, shader.Get(), 1);
    if (m_quad && m_quad->m_material)
    {
        m_quad->m_material->SetSamplerState(0, GetLinearBlend());
        // Replaces the full-screen state that RenderThreadCreate2DQuad gave pass 0, so it has to
        // come after that call.
        m_quad->m_material->SetPassState(0, GetNoAlphaNoDepthBlend());
    }
    m_clear.m_flags = 0;
}

void KeSceneTaskBlit::RenderThreadSetUVOverride(KeRenderContext&, float* uv)
{
    if (!uv)
    {
        m_uUVOverrideSet = 0;
        return;
    }
    for (unsigned int i = 0; i < 4; ++i)
        m_uvOverride[i] = uv[i];
    m_uUVOverrideSet = 1;
}

void KeSceneTaskBlit::RenderThreadProcess(KeRenderContext& context, KeCoreRefPtr<KeRenderTexture> source)
{
    if (!source || !m_quad || !m_quad->m_material)
        return;
    KeRenderMaterial& material = *m_quad->m_material;
    if (material.GetTexture(0) != source.Get())
        material.SetTexture(0, source.Get());
    unsigned int width = 0, height = 0;
    GetTargetSize(width, height);
    // RenderThreadBegin applies this viewport, so it is set first. As it covers the whole target,
    // GetViewportUV yields (0, 0, 1, 1), and a run without an override samples the whole source
    // whatever its size.
    m_viewport.m_x = 0;
    m_viewport.m_y = 0;
    m_viewport.m_width = int32_t(width & 0xFFFFu);
    m_viewport.m_height = int32_t(height & 0xFFFFu);
    float extentX = float(source->GetWidth());
    float extentY = float(source->GetHeight());
    if (m_uUVOverrideSet)
    {
        extentX *= std::fabs(m_uvOverride[2] - m_uvOverride[0]);
        extentY *= std::fabs(m_uvOverride[3] - m_uvOverride[1]);
    }
    // One texel per pixel copies exactly with point sampling; any scaling needs
    // the linear filter.
    const bool oneToOne = unsigned(extentX) == unsigned(m_viewport.m_width) &&
                          unsigned(extentY) == unsigned(m_viewport.m_height);
    // Without an override, a 640 by 480 source drawn to a target of the same size takes the point
    // filter, and a 320 by 240 one takes the linear filter.
    material.SetSamplerState(0, oneToOne ? GetPointBlend() : GetLinearBlend());
    if (!RenderThreadBegin(context))
        return;
    RenderThreadDraw2DQuad(context, m_quad, m_uUVOverrideSet ? m_uvOverride : nullptr, 0);
    RenderThreadEnd(context);
}
