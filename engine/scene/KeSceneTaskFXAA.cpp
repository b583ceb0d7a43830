/*
 * Draws one source texture through the edge filter shader onto a quad that covers colour target 0.
 * RenderThreadOnCreate makes the quad and its material once; each later run refreshes the
 * constants and the source binding on that shared material, then begins, draws and ends.
 * RenderThreadProcess takes source and target from the members, while RenderThreadFXAA accepts
 * them from the caller and stores the target in the task, because the begin call takes no target
 * of its own.
 */
#include "engine/scene/KeSceneTaskFXAA.h"

#include "engine/render/KeRenderMaterial.h"
#include "engine/render/KeRenderPrimitive.h"
#include "engine/render/KeRenderShader.h"
#include "engine/render/KeRenderShaderConstantTable.h"
#include "engine/render/KeRenderShaderDef.h"
#include "engine/render/KeRenderTexture.h"
#include "engine/resource/KeResourceDatabase.h"
#include "engine/resource/KeResourceManager.h"

namespace
{
// The entry of a pass shader's stage table declared with register reg, or
// 0xFFFFFFFF (which the material ignores).
unsigned int FindConstant(const KeRenderMaterial& material, unsigned int stage, unsigned int reg)
{
    // Checks each link from pass to shader to definition, so a material whose shader did not load
    // yields the not-found value instead of a null access.
    const KeRenderMaterial::Pass* pass = material.GetPass(0);
    if (!pass || !pass->m_shader || !pass->m_shader->GetDef())
        return 0xFFFFFFFFu;
    const KeRenderShaderConstantTable* table = pass->m_shader->GetDef()->GetConstantTable(stage);
    return table ? table->FindDeclaredRegister(reg) : 0xFFFFFFFFu;
}
} // namespace

KeSceneTaskFXAA::KeSceneTaskFXAA()
{
}

KeSceneTaskFXAA::~KeSceneTaskFXAA()
{
}

KeVector4 KeSceneTaskFXAA::GetFrameConstant(unsigned int width, unsigned int height)
{
    const float w = float(width);
    const float h = float(height);
    // For a 1280 x 720 source this is about (0.00039, 0.00069, 0.00156, 0.00278): half a texel and
    // two texels in texture coordinates. Both sizes must be nonzero, as they are divisors.
    return {0.5f / w, 0.5f / h, 2.0f / w, 2.0f / h};
}

void KeSceneTaskFXAA::RenderThreadOnCreate(KeRenderContext& context)
{
    RenderThreadCreateFXAA(context);
    m_clear.m_flags = 0;
}

void KeSceneTaskFXAA::RenderThreadCreateFXAA(KeRenderContext& context)
{
    // An existing quad ends the call before the shader lookup, so the shader found the first time
    // stays in use.
    if (m_quad)
        return;
    KeCoreRefPtr<KeRenderShader> shader;
    if (g_pKeResourceManager)
        shader = g_pKeResourceManager->GetDatabase().FindResourceByName<KeRenderShader>("shaderfxaa.shader");
    RenderThreadCreate2DQuad(context, m_quad, shader.Get(), 1);
    if (m_quad && m_quad->m_material)
    {
        // Offsets of half a texel fall between texel centres, where linear filtering blends the
        // neighbours in one fetch.
        m_quad->m_material->SetSamplerState(0, GetLinearBlend());
        m_quad->m_material->SetSamplerState(1, GetLinearBlend());
        m_quad->m_material->SetPassState(0, GetNoAlphaNoDepthBlend());
    }
}

void KeSceneTaskFXAA::RenderThreadProcess(KeRenderContext& context)
{
    // A local reference is passed because RenderThreadFXAA assigns its target argument to this
    // same member.
    KeCoreRefPtr<KeRenderTexture> target = m_colour[0].m_texture;
    RenderThreadFXAA(context, target, m_colour[0].m_uFace, m_source);
}

void KeSceneTaskFXAA::RenderThreadFXAA(KeRenderContext& context, const KeCoreRefPtr<KeRenderTexture>& target,
                                       unsigned int face, const KeCoreRefPtr<KeRenderTexture>& source)
{
    // The target stays in the task after the call, and is stored even when the checks below end
    // the call without drawing.
    m_colour[0].m_texture = target;
    m_colour[0].m_uFace = face;
    if (!source || !m_quad || !m_quad->m_material)
        return;
    KeRenderMaterial& material = *m_quad->m_material;
    material.SetPassState(0, GetNoAlphaNoDepthBlend());
    const KeVector4 frame = GetFrameConstant(source->GetWidth(), source->GetHeight());
    const KeVector4 thresholds = {k_edgeThreshold, k_sharpness, 0.0f, 0.0f};
    // Registers are turned into table entries on each call, so the indices follow whatever shader
    // pass 0 holds now. The frame vector goes to register 0 of both stages, the thresholds to
    // pixel register 1.
    material.RenderThreadSetConstant(context, KeRenderShaderDef::k_stageVertex,
                                     FindConstant(material, KeRenderShaderDef::k_stageVertex, 0), &frame, 1, 0, 0);
    material.RenderThreadSetConstant(context, KeRenderShaderDef::k_stagePixel,
                                     FindConstant(material, KeRenderShaderDef::k_stagePixel, 0), &frame, 1, 0, 0);
    material.RenderThreadSetConstant(context, KeRenderShaderDef::k_stagePixel,
                                     FindConstant(material, KeRenderShaderDef::k_stagePixel, 1), &thresholds, 1, 0, 0);
    if (material.GetTexture(0) != source.Get())
        material.SetTexture(0, source.Get());
    if (!RenderThreadBegin(context))
        return;
    RenderThreadDraw2DQuad(context, m_quad, nullptr, 0);
    RenderThreadEnd(context);
}
