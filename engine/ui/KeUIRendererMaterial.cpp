/*
 * Builds the render materials that UI quads are drawn with and gets their states and textures to
 * the render thread. Each Create call makes new materials, keeps them in the members, and packs
 * references to them and their textures into a setup for Submit. Submit either queues a task or
 * applies the setup on the spot, and both routes end in ApplySetup or ApplyTexture.
 * ChangeSingleTexture reuses the materials already made, so it has an effect only after a Create
 * call.
 */
#include "engine/ui/KeUIRendererMaterial.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/render/KeRenderManager.h"
#include "engine/render/KeRenderShader.h"
#include "engine/resource/KeResourceDatabase.h"
#include "engine/resource/KeResourceManager.h"

namespace
{
// Cull none, blending on, no depth test or writes, all colour channels written;
// source alpha over one minus source alpha, added, for colour and alpha alike.
constexpr uint32_t k_blendedLow = 2u | (1u << 2) | (15u << 18);
// Equals k_blendedLow without bit 2 (0x3C0002 against 0x3C0006), so the two states differ only in
// whether blending is on.
constexpr uint32_t k_opaqueLow = 2u | (15u << 18);
constexpr uint32_t k_factorsHigh = 4u | (5u << 4) | (4u << 11) | (5u << 15);

// A nonzero wrap gives mode 0 and zero gives mode 2, on both S and T; both filters are linear
// either way.
KeRenderSamplerState MakeSampler(unsigned int wrap)
{
    KeRenderSamplerState state;
    const uint32_t mode = wrap ? 0u : 2u;
    state.m_packed = (mode << KeRenderSamplerState::k_wrapSShift) | (mode << KeRenderSamplerState::k_wrapTShift) |
                     (KeRenderSamplerState::k_filterLinear << KeRenderSamplerState::k_minShift) |
                     (KeRenderSamplerState::k_filterLinear << KeRenderSamplerState::k_magShift);
    return state;
}
}  // namespace

KeRenderBlendState KeUIRendererMaterial::GetBlendedState()
{
    return KeRenderBlendState((uint64_t(k_factorsHigh) << 32) | k_blendedLow);
}

KeRenderBlendState KeUIRendererMaterial::GetOpaqueState()
{
    return KeRenderBlendState((uint64_t(k_factorsHigh) << 32) | k_opaqueLow);
}

KeCoreRefPtr<KeRenderMaterial> KeUIRendererMaterial::MakeMaterial(const char* shaderName)
{
    KeCoreRefPtr<KeRenderShader> shader;
    // With no resource manager the shader reference stays null, and the material is created from
    // that null pointer.
    if (g_pKeResourceManager)
        shader = g_pKeResourceManager->GetDatabase().FindResourceByName<KeRenderShader>(shaderName);
    return KeCoreRefPtr<KeRenderMaterial>(KeCoreAllocator::New<KeRenderMaterial>(shader.Get()));
}

void KeUIRendererMaterial::CreateWithSingleTexture(const KeCoreRefPtr<KeRenderTexture>& texture, unsigned int wrap)
{
    m_material = MakeMaterial(k_shaderName);
    // Cleared first because the test below may not make a new one, and an opaque material from an
    // earlier call would then remain with its old texture.
    m_opaqueMaterial = nullptr;
    if (texture && (texture->m_flags & KeRenderTexture::k_flagConstructed) == 0)
        m_opaqueMaterial = MakeMaterial(k_shaderName);
    KeUIRendererMaterialSetup setup;
    // The setup takes its own references, so a later Create call can replace the members while a
    // queued task still holds these materials.
    setup.m_material = m_material;
    setup.m_opaqueMaterial = m_opaqueMaterial;
    setup.m_texture = texture;
    setup.m_uWrap = wrap;
    Submit(&RenderThreadSetupMaterial, setup);
}

void KeUIRendererMaterial::CreateWithVertexColourOnly()
{
    m_material = MakeMaterial(k_colourShaderName);
    m_opaqueMaterial = MakeMaterial(k_colourShaderName);
    // The texture stays null here, so ApplyTexture leaves slot 0 of both materials empty.
    KeUIRendererMaterialSetup setup;
    setup.m_material = m_material;
    setup.m_opaqueMaterial = m_opaqueMaterial;
    Submit(&RenderThreadSetupMaterial, setup);
}

unsigned int KeUIRendererMaterial::SamplesAsOpaqueWhite(const KeRenderTexture* texture)
{
    if (!texture || texture->GetFormat() != KE_RENDER_TEXTURE_FORMAT_RGBA8 ||
        (texture->m_flags & (KeRenderTexture::k_flagAlphaCut | KeRenderTexture::k_flagAlphaBlend)) != 0)
        return 0;
    const uint8_t* data = texture->m_platform.m_pCpuCopy;
    const uint64_t bytes = KeRenderTexture::DataSize(texture->GetWidth(), texture->GetHeight(), texture->GetFormat(),
                                                     texture->GetMipCount(), texture->IsCube());
    // A zero size has to be turned away here: the loop below would not run and the result would be
    // 1.
    if (!data || bytes == 0)
        return 0;
    for (uint64_t i = 0; i < bytes; ++i)
    {
        if (data[i] != 0xFFu)
            return 0;
    }
    return 1;
}

void KeUIRendererMaterial::CreateWithSepAlphaTexture(const KeCoreRefPtr<KeRenderTexture>& texture,
                                                     const KeCoreRefPtr<KeRenderTexture>& alphaTexture,
                                                     unsigned int wrap)
{
    m_material = MakeMaterial(k_sepAlphaShaderName);
    m_opaqueMaterial = nullptr;
    KeUIRendererMaterialSetup setup;
    setup.m_material = m_material;
    setup.m_texture = texture;
    setup.m_alphaTexture = alphaTexture;
    setup.m_uWrap = wrap;
    Submit(&RenderThreadSetupMaterial, setup);
}

void KeUIRendererMaterial::ChangeSingleTexture(const KeCoreRefPtr<KeRenderTexture>& texture)
{
    // Wrap and alpha texture keep their defaults because ApplyTexture reads neither; the samplers
    // and slot 1 stay as ApplySetup left them.
    KeUIRendererMaterialSetup setup;
    setup.m_material = m_material;
    setup.m_opaqueMaterial = m_opaqueMaterial;
    setup.m_texture = texture;
    Submit(&RenderThreadChangeTexture, setup);
}

void KeUIRendererMaterial::Submit(void (*function)(KeRenderContext&, KeUIRendererMaterialSetup&),
                                  const KeUIRendererMaterialSetup& setup)
{
    if (g_pRenderManager && g_pRenderManager->AddTaskCopyObject(function, setup))
        return;
    // Nothing renders (tools, tests without a display), or the ring is full: the
    // materials are not drawn yet, so setting them here races with nothing.
    KeUIRendererMaterialSetup copy = setup;
    // Any function other than RenderThreadSetupMaterial is treated as a texture change, so a third
    // task function would need its own branch here.
    if (function == &RenderThreadSetupMaterial)
        ApplySetup(copy);
    else
        ApplyTexture(copy);
}

void KeUIRendererMaterial::RenderThreadSetupMaterial(KeRenderContext&, KeUIRendererMaterialSetup& setup)
{
    ApplySetup(setup);
}

void KeUIRendererMaterial::RenderThreadChangeTexture(KeRenderContext&, KeUIRendererMaterialSetup& setup)
{
    ApplyTexture(setup);
}

void KeUIRendererMaterial::ApplySetup(KeUIRendererMaterialSetup& setup)
{
    const KeRenderSamplerState sampler = MakeSampler(setup.m_uWrap);
    if (setup.m_material)
    {
        setup.m_material->SetPassState(0, GetBlendedState());
        setup.m_material->SetSamplerState(0, sampler);
        setup.m_material->SetSamplerState(1, sampler);
        setup.m_material->SetTexture(1, setup.m_alphaTexture.Get());
    }
    if (setup.m_opaqueMaterial)
    {
        setup.m_opaqueMaterial->SetPassState(0, GetOpaqueState());
        setup.m_opaqueMaterial->SetSamplerState(0, sampler);
    }
    ApplyTexture(setup);
}

void KeUIRendererMaterial::ApplyTexture(KeUIRendererMaterialSetup& setup)
{
    // Each material is compared on its own, and SetTexture is skipped when slot 0 already holds
    // this texture. A null m_texture clears a slot that holds one.
    if (setup.m_material && setup.m_material->GetTexture(0) != setup.m_texture.Get())
        setup.m_material->SetTexture(0, setup.m_texture.Get());
    if (setup.m_opaqueMaterial && setup.m_opaqueMaterial->GetTexture(0) != setup.m_texture.Get())
        setup.m_opaqueMaterial->SetTexture(0, setup.m_texture.Get());
}
