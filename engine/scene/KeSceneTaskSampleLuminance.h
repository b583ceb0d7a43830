#pragma once

#include "engine/scene/KeSceneTaskSfxBase.h"

#include <cstdint>

class KeRenderPrimitive;
class KeRenderTexture;
class KeSceneTaskParams;

// Measures the average luminance of an HDR frame on the GPU and lets an adapted
// value follow it over time: a quarter-size copy, log-average luminance at
// 64 x 64, two bilinear steps to 4 x 4, the measured luminance at 1 x 1, then one
// adaptation step. The output is a 1 x 1 exposure texture (Key / adapted) that
// the bright pass and the final combine sample at its centre; nothing is read
// back. Made by its window the first time a frame has HDR on; render thread.
class KeSceneTaskSampleLuminance : public KeSceneTaskSfxBase
{
public:
    KeSceneTaskSampleLuminance();
    ~KeSceneTaskSampleLuminance() override;

    // The downsample quad, then the luminance quads and the 1 x 1 targets.
    void RenderThreadOnCreate(KeRenderContext& context) override;
    void RenderThreadCreateLuminance(KeRenderContext& context);

    // The exposure texture for this frame's scene (the task's own, not pooled).
    // reset starts adaptation from this frame's measurement.
    KeCoreRefPtr<KeRenderTexture> RenderThreadProcess(KeRenderContext& context,
                                                      const KeCoreRefPtr<KeRenderTexture>& scene,
                                                      const KeSceneTaskParams& params, uint32_t reset);
    // A pooled width x height float target of the initial (final 0: log average of
    // 3 x 3) or final (final 1: measured luminance from 4 x 4) luminance of source.
    KeCoreRefPtr<KeRenderTexture> RenderThreadSampleLuminance(KeRenderContext& context,
                                                              const KeCoreRefPtr<KeRenderTexture>& source,
                                                              uint32_t width, uint32_t height, uint32_t final,
                                                              const KeSceneTaskParams& params);
    // One adaptation step towards measured; returns the exposure texture.
    KeCoreRefPtr<KeRenderTexture> RenderThreadAdaptLuminance(KeRenderContext& context,
                                                             const KeCoreRefPtr<KeRenderTexture>& measured,
                                                             const KeSceneTaskParams& params, uint32_t reset);

    KeRenderTexture* GetAdapted(uint32_t index) const { return m_adapted[index & 1u].Get(); }
    KeRenderTexture* GetExposure() const { return m_exposure.Get(); }
    // Which adapted texture holds the latest value.
    uint32_t GetLatestIndex() const { return m_uPingPong; }

private:
    KeCoreRefPtr<KeRenderPrimitive> m_final;
    KeCoreRefPtr<KeRenderPrimitive> m_adapt;
    KeCoreRefPtr<KeRenderPrimitive> m_initial;
    KeCoreRefPtr<KeRenderTexture> m_adapted[2];
    KeCoreRefPtr<KeRenderTexture> m_exposure;
    uint32_t m_uPingPong;
};
