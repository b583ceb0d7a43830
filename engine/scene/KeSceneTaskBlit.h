#pragma once

#include "engine/scene/KeSceneTaskSfxBase.h"

class KeRenderPrimitive;

// Copies a texture, or a rectangle of it, into colour target 0: point sampling
// when the copy maps texels one to one, linear otherwise. The owner sets the
// target (and face) before each run. Render thread after construction.
class KeSceneTaskBlit : public KeSceneTaskSfxBase
{
public:
    KeSceneTaskBlit();
    ~KeSceneTaskBlit() override;

    // Makes the quad with "shaderblit.shader"; the blit never clears.
    void RenderThreadOnCreate(KeRenderContext& context) override;
    // Draws the source over the whole target (nothing for a null source).
    virtual void RenderThreadProcess(KeRenderContext& context, KeCoreRefPtr<KeRenderTexture> source);
    // (U, V, dU, dV) of the source to copy; null returns to whole-texture copies.
    void RenderThreadSetUVOverride(KeRenderContext& context, float* uv);

    KeRenderPrimitive* GetQuad() const { return m_quad.Get(); }

private:
    KeCoreRefPtr<KeRenderPrimitive> m_quad;
    float m_uvOverride[4];
    unsigned int m_uUVOverrideSet;
};
