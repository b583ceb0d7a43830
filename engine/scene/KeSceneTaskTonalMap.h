#pragma once

#include "engine/scene/KeSceneTaskSfxBase.h"

#include <cstdint>

class KeRenderPrimitive;
class KeRenderTexture;
class KeSceneTaskParams;
class KeSceneTaskVelocity;

// Writes a view's final image in one full-screen pass: scene colour, exposure,
// filmic tone curve, bloom, gamma, colour grading under a mask and a radial
// motion blur, each combination one of 56 precompiled passes (pass = variant +
// 8 x technique; see KeSceneToneMap). The window sets the target, depth,
// viewport, clear and camera before each RenderThreadProcess. Render thread.
class KeSceneTaskTonalMap : public KeSceneTaskSfxBase
{
public:
    KeSceneTaskTonalMap();
    ~KeSceneTaskTonalMap() override;

    void RenderThreadOnCreate(KeRenderContext& context) override;
    // The velocity task, the 56-pass combine quads and the grey and black 1 x 1
    // textures, each when still empty.
    void RenderThreadCreate(KeRenderContext& context);

    // Missing inputs are replaced: exposure by grey (about 0.5), the others by
    // black. depth is given only when motion blur is on.
    virtual void RenderThreadProcess(KeRenderContext& context, const KeCoreRefPtr<KeRenderTexture>& scene,
                                     const KeCoreRefPtr<KeRenderTexture>& exposure,
                                     const KeCoreRefPtr<KeRenderTexture>& bloom,
                                     const KeCoreRefPtr<KeRenderTexture>& depth,
                                     const KeCoreRefPtr<KeRenderTexture>& blurMask, const KeSceneTaskParams& params);
    void RenderThreadFinalCombine(KeRenderContext& context, KeRenderPrimitive* combine,
                                  const KeCoreRefPtr<KeRenderTexture>& scene,
                                  const KeCoreRefPtr<KeRenderTexture>& exposure,
                                  const KeCoreRefPtr<KeRenderTexture>& bloom,
                                  const KeCoreRefPtr<KeRenderTexture>& depth,
                                  const KeCoreRefPtr<KeRenderTexture>& blurMask, const KeSceneTaskParams& params);
    // The motion-blur bands (KeSceneToneMap::GetBands) as quads, drawn with the
    // blur passes of variant. Null uvRect: the viewport's share of the target.
    void RenderThreadDrawTiledQuads(KeRenderContext& context, const KeCoreRefPtr<KeRenderPrimitive>& combine,
                                    const float* uvRect, uint32_t variant, uint32_t steps, uint32_t tiled);
    // The renderer's depth-texture word: motion blur needs the depth as a texture.
    static uint32_t GetIsMotionBlurSupported();

    // "KestaEngine/KeScene/TaskTonalMap/Show blur tile Splits": every band samples
    // the whole image, which makes the bands visible.
    static uint32_t ms_uShowTiles;

    KeRenderPrimitive* GetCombine() const { return m_combine.Get(); }
    KeSceneTaskVelocity* GetVelocityTask() const { return m_velocity.Get(); }
    // The variant of the last combine.
    uint32_t GetLastVariant() const { return m_uLastVariant; }

private:
    KeCoreRefPtr<KeRenderPrimitive> m_combine;
    KeCoreRefPtr<KeRenderTexture> m_grey;
    KeCoreRefPtr<KeRenderTexture> m_black;
    KeCoreRefPtr<KeSceneTaskVelocity> m_velocity;
    uint32_t m_uLastVariant;
};
