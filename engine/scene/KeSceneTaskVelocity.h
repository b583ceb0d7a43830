#pragma once

#include "engine/scene/KeSceneTaskSfxBase.h"

#include <cstdint>

class KeRenderMaterial;
class KeRenderPrimitive;
class KeSceneTaskParams;

// The constants of the radial motion blur, from the view camera, the colour
// target and the viewport its owner (the final combine) copies in every frame.
// Its own quad ("shadervelocity.shader") is made but never drawn. Render thread.
class KeSceneTaskVelocity : public KeSceneTaskSfxBase
{
public:
    KeSceneTaskVelocity();
    ~KeSceneTaskVelocity() override;

    void RenderThreadOnCreate(KeRenderContext& context) override;
    // Registers 63 (vertex) and 64, 68, 72, 73, 74 (fragment) of one pass of
    // material; registers its shader does not declare are skipped.
    void RenderThreadSetConstants(KeRenderContext& context, KeRenderMaterial* material,
                                  const KeSceneTaskParams& params, uint32_t pass);

    // The lanes of registers 72, 73 and 74 for a camera near / far, the previous
    // frame's time step and travel along its own axis, a viewport width w in a
    // target W wide and the render-texture orientation word.
    static void GetRadialConstants(const KeSceneTaskParams& params, float nearPlane, float farPlane, float timeStep,
                                   float travel, float viewportWidth, float targetWidth, uint32_t orientation,
                                   KeVector4 out[3]);

    KeRenderPrimitive* GetQuad() const { return m_quad.Get(); }

private:
    KeCoreRefPtr<KeRenderPrimitive> m_quad;
};
