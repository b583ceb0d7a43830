#pragma once

#include "engine/scene/KeSceneTaskSfxBase.h"

#include <cstdint>

class KeRenderPrimitive;
class KeRenderTexture;
class KeSceneNodeScene;
class KeSceneTaskParams;

// Turns the bright parts of a frame into a soft glow texture for the final
// combine. Its sources are the forward task's bloom render (what always glows)
// and, with HDR, a bright pass over the exposed scene; the result is a
// "BloomSize"-square gaussian blur. Made by its window on first use; render
// thread only.
class KeSceneTaskBloom : public KeSceneTaskSfxBase
{
public:
    KeSceneTaskBloom();
    ~KeSceneTaskBloom() override;

    // Downsample, blur, bright-pass and combine quads and the default luminance.
    void RenderThreadOnCreate(KeRenderContext& context) override;
    void RenderThreadCreateBrightPass(KeRenderContext& context);
    void RenderThreadCreateCombineBrightPass(KeRenderContext& context);
    // The 1 x 1 L8 texel 127 that stands in for a missing exposure texture.
    void RenderThreadCreateBloom(KeRenderContext& context);

    // The blurred glow (pooled; the caller returns it). Without HDR only
    // bloomSource glows; the scene is sampled only with HDR. exposure may be empty.
    KeCoreRefPtr<KeRenderTexture> RenderThreadProcess(KeRenderContext& context,
                                                      const KeCoreRefPtr<KeRenderTexture>& bloomSource,
                                                      const KeCoreRefPtr<KeRenderTexture>& scene,
                                                      const KeCoreRefPtr<KeRenderTexture>& exposure,
                                                      const KeSceneTaskParams& params, KeSceneNodeScene* unused);
    // Exposed colour above the threshold, compressed; a pooled target of the
    // source's size and format.
    KeCoreRefPtr<KeRenderTexture> RenderThreadBrightPass(KeRenderContext& context,
                                                         const KeCoreRefPtr<KeRenderTexture>& source,
                                                         const KeCoreRefPtr<KeRenderTexture>& exposure,
                                                         const KeSceneTaskParams& params);
    // bright and always joined by always's alpha; a pooled target like bright.
    KeCoreRefPtr<KeRenderTexture> RenderThreadCombineBrightPass(KeRenderContext& context,
                                                                const KeCoreRefPtr<KeRenderTexture>& bright,
                                                                const KeCoreRefPtr<KeRenderTexture>& always);

    KeRenderTexture* GetDefaultLuminance() const { return m_defaultLuminance.Get(); }

private:
    KeCoreRefPtr<KeRenderTexture> m_defaultLuminance;
    KeCoreRefPtr<KeRenderPrimitive> m_brightPass;
    KeCoreRefPtr<KeRenderPrimitive> m_combine;
};
