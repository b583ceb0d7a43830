#pragma once

#include "engine/core/KeCoreRefCounted.h"
#include "engine/core/KeCoreRefPtr.h"
#include "engine/render/KeRenderMaterial.h"
#include "engine/render/KeRenderTexture.h"

class KeRenderContext;

// What a material set-up task carries to the render thread: the render
// materials and the textures they sample, each held until the task has run.
struct KeUIRendererMaterialSetup
{
    KeCoreRefPtr<KeRenderMaterial> m_material;
    KeCoreRefPtr<KeRenderMaterial> m_opaqueMaterial;
    KeCoreRefPtr<KeRenderTexture> m_texture;
    KeCoreRefPtr<KeRenderTexture> m_alphaTexture;
    unsigned int m_uWrap = 0;
};

// The UI's material: a texture (or a colour texture with a separate alpha
// texture) on one of the two built-in 2-D shaders, plus, for textures loaded
// from packs, an opaque variant that lets fully opaque quads skip blending.
// Made on the game thread; its render materials get their states and textures
// through a queued task (or at once when no render manager is open, as in
// tools and tests). Owned through counted references by texture entries, the
// UI manager and each canvas renderer.
class KeUIRendererMaterial : public KeCoreRefCounted<KeUIRendererMaterial>
{
public:
    static constexpr const char* k_shaderName = "default2dshader.shader";
    static constexpr const char* k_sepAlphaShaderName = "default2dshadersepalpha.shader";
    static constexpr const char* k_colourShaderName = "default2dcolourshader.shader";

    KeUIRendererMaterial() {}

    // Blended material on the default shader, plus an opaque one when the texture
    // was loaded from a pack (its constructed-in-code flag clear). Repeats
    // replaces both materials.
    void CreateWithSingleTexture(const KeCoreRefPtr<KeRenderTexture>& texture, unsigned int wrap);
    // Blended material on the separate-alpha shader; never an opaque one.
    void CreateWithSepAlphaTexture(const KeCoreRefPtr<KeRenderTexture>& texture,
                                   const KeCoreRefPtr<KeRenderTexture>& alphaTexture, unsigned int wrap);
    // Blended and opaque materials on the vertex-colour shader, for a texture
    // that samples as opaque white everywhere: the same pixels as the textured
    // shader, without its texture read per pixel (what a software rasteriser
    // pays most for in large panels and shades). Its texture never changes.
    void CreateWithVertexColourOnly();
    // Rebinds slot 0 of both materials (not of a vertex-colour material).
    void ChangeSingleTexture(const KeCoreRefPtr<KeRenderTexture>& texture);
    // 1 for a stored image, opaque by its flags, in 8-bit RGBA whose every
    // byte of every level is 255, with its pixels at hand; 0 otherwise (images
    // made or filled at run time may change).
    static unsigned int SamplesAsOpaqueWhite(const KeRenderTexture* texture);

    static void RenderThreadSetupMaterial(KeRenderContext& context, KeUIRendererMaterialSetup& setup);
    static void RenderThreadChangeTexture(KeRenderContext& context, KeUIRendererMaterialSetup& setup);

    // The pass state words the UI asks for (blended and opaque).
    static KeRenderBlendState GetBlendedState();
    static KeRenderBlendState GetOpaqueState();

    const KeCoreRefPtr<KeRenderMaterial>& GetMaterial() const { return m_material; }
    const KeCoreRefPtr<KeRenderMaterial>& GetOpaqueMaterial() const { return m_opaqueMaterial; }

private:
    // Runs the set-up on the render thread, or here when nothing renders.
    static void Submit(void (*function)(KeRenderContext&, KeUIRendererMaterialSetup&),
                       const KeUIRendererMaterialSetup& setup);
    static void ApplySetup(KeUIRendererMaterialSetup& setup);
    static void ApplyTexture(KeUIRendererMaterialSetup& setup);
    static KeCoreRefPtr<KeRenderMaterial> MakeMaterial(const char* shaderName);

    KeCoreRefPtr<KeRenderMaterial> m_material;
    KeCoreRefPtr<KeRenderMaterial> m_opaqueMaterial;
};
