#pragma once

#include <cstdint>

class KeRenderContext;
class KeRenderMaterial;

// Platform half of a material: sends a pass's uniforms through its shader's
// program. Holds no state (8 bytes inside the material's image, zero in packs).
// Render thread only.
class KeRenderMaterial_Platform
{
public:
    KeRenderMaterial_Platform() : m_unused(0) {}

    // Vertex stage then pixel stage, every entry in table order: global entries
    // from the context's register files when marked in use (never cached), local
    // entries from the pass's copy (cached by local register). Unforced.
    void RenderThreadSetShaderConstants(KeRenderContext& context, unsigned int pass, KeRenderMaterial& material);
    // The vertex table's per-object entries, forced.
    void RenderThreadSetWorldMatrixConstants(KeRenderContext& context, unsigned int pass, KeRenderMaterial& material);

    void RenderThreadSet(KeRenderContext&, unsigned int) {}
    void RegisterResource(KeRenderContext&, void*) {}
    void UnRegisterResource(KeRenderContext&, void*) {}

private:
    uint64_t m_unused;
};
