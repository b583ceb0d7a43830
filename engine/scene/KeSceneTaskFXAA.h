#pragma once

#include "engine/core/KeVector4.h"
#include "engine/scene/KeSceneTaskSfxBase.h"

class KeRenderPrimitive;

// Copies a texture through the edge filter into colour target 0; the scene
// manager owns one and runs it after all windows when anti-aliasing is on. Its
// shader level (the FXAA shader definition's level word) decides whether the
// manager runs it at all. Render thread after construction.
class KeSceneTaskFXAA : public KeSceneTaskSfxBase
{
public:
    // Edge threshold and sharpness handed to the shader.
    static constexpr float k_edgeThreshold = 0.125f;
    static constexpr float k_sharpness = 4.0f;

    KeSceneTaskFXAA();
    ~KeSceneTaskFXAA() override;

    // Makes the quad, then clear flags 0.
    void RenderThreadOnCreate(KeRenderContext& context) override;
    // Makes the quad with "shaderfxaa.shader" once, raising the shader level.
    void RenderThreadCreateFXAA(KeRenderContext& context);
    // Filters m_source into colour target 0 (with its face).
    virtual void RenderThreadProcess(KeRenderContext& context);
    void RenderThreadFXAA(KeRenderContext& context, const KeCoreRefPtr<KeRenderTexture>& target, unsigned int face,
                          const KeCoreRefPtr<KeRenderTexture>& source);

    // (0.5 / w, 0.5 / h, 2 / w, 2 / h) of a source of w x h texels.
    static KeVector4 GetFrameConstant(unsigned int width, unsigned int height);

    KeRenderPrimitive* GetQuad() const { return m_quad.Get(); }

    KeCoreRefPtr<KeRenderTexture> m_source;

private:
    KeCoreRefPtr<KeRenderPrimitive> m_quad;
};
