#pragma once

#include "engine/render/KeRenderBlendState.h"
#include "engine/scene/KeSceneTaskSfxBase.h"

class KeRenderPrimitive;
class KeRenderTexture;

// Lays the race view's overlay texture (the vignette) over a frame that was
// drawn straight into its output. Such a frame has no final combine, which is
// where the overlay is laid otherwise, so without this pass the vignette would
// come and go with the post effects. It darkens the frame by the texture's
// alpha times the overlay blend, as the combine does: black at that alpha,
// blended with source ZERO and destination ONE_MINUS_SRC_ALPHA, so the colour
// underneath is all that shows and the frame's own alpha is kept.
//
// Owned by the race's viewport; made and run on the render thread only.
class WorldViewportOverlay : public KeSceneTaskSfxBase
{
public:
    WorldViewportOverlay();
    ~WorldViewportOverlay() override;

    // Makes the quad with "worldoverlayshader.shader" (empty when the game's
    // compiled-in shaders are not registered: the pass then draws nothing).
    void RenderThreadOnCreate(KeRenderContext& context) override;
    // Darkens the viewport of the view just drawn (the forward task's target,
    // depth and viewport) by overlay's alpha x blend, the whole texture
    // stretched over the viewport. Nothing for a null overlay or a blend of 0
    // or less.
    void RenderThreadProcess(KeRenderContext& context, const KeSceneTask& view, KeRenderTexture* overlay,
                             float blend);

    // The pass state of the quad: blending ZERO, ONE_MINUS_SRC_ALPHA on the
    // colour, the target's alpha kept, no depth test, writes or culling.
    static KeRenderBlendState GetDarkenBlend();

    KeRenderPrimitive* GetQuad() const { return m_quad.Get(); }

private:
    KeCoreRefPtr<KeRenderPrimitive> m_quad;
};
