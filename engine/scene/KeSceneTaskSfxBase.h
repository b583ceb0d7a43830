#pragma once

#include "engine/render/KeRenderBlendState.h"
#include "engine/render/KeRenderSamplerState.h"
#include "engine/core/KeVector4.h"
#include "engine/scene/KeSceneTask.h"

#include <cstdint>

class KeRenderMaterial;
class KeRenderPrimitive;
class KeRenderShader;
class KeSceneTaskParams;

// The base of the full-screen effect tasks: the pass-state words every screen
// pass shares, a downsample and a separable gaussian blur into pooled targets,
// and the tap tables that feed them. Render thread, except construction and
// destruction; the shared words may be read from any thread.
class KeSceneTaskSfxBase : public KeSceneTask
{
public:
    KeSceneTaskSfxBase();
    ~KeSceneTaskSfxBase() override;

    // Make the downsample ("shaderdownsample4x4.shader") and blur
    // ("shadergaussblur.shader") quads when they are still empty.
    void RenderThreadCreateDownsample(KeRenderContext& context);
    void RenderThreadCreateGaussianBlur(KeRenderContext& context);
    // A pooled target of width x height in the source's format holding the source,
    // one bilinear fetch per texel. The caller returns it to the pool.
    KeCoreRefPtr<KeRenderTexture> RenderThreadDownsample(KeRenderContext& context,
                                                         const KeCoreRefPtr<KeRenderTexture>& source, uint32_t width,
                                                         uint32_t height);
    // The same at the source's size >> shift.
    KeCoreRefPtr<KeRenderTexture> RenderThreadDownsample(KeRenderContext& context,
                                                         const KeCoreRefPtr<KeRenderTexture>& source, uint32_t shift);
    // Nine-tap gaussian, horizontal into a pooled temporary then vertical into the
    // pooled result; the temporary goes back at once.
    KeCoreRefPtr<KeRenderTexture> RenderThreadGaussBlurr(KeRenderContext& context,
                                                         const KeCoreRefPtr<KeRenderTexture>& source, float weightScale,
                                                         float texelScale, float sigmaScale);
    // One direction only (1 horizontal, 0 vertical).
    KeCoreRefPtr<KeRenderTexture> RenderThreadGaussBlurr(KeRenderContext& context,
                                                         const KeCoreRefPtr<KeRenderTexture>& source, float weightScale,
                                                         float texelScale, float sigmaScale, uint32_t horizontal);

    // Writes count vectors into the constant that pass's shader declares with
    // register reg in stage; a register the shader does not declare is skipped.
    static void RenderThreadSetRegister(KeRenderContext& context, KeRenderMaterial& material, uint32_t pass,
                                        uint32_t stage, uint32_t reg, const KeVector4* values, uint32_t count);
    // A pooled render target (one level) of the size and format code; null without
    // a render manager.
    static KeCoreRefPtr<KeRenderTexture> RenderThreadUsePooled(KeRenderContext& context, uint32_t width,
                                                               uint32_t height, uint32_t format);
    static void RenderThreadReturnPooled(KeRenderContext& context, KeCoreRefPtr<KeRenderTexture>& texture);
    // The shader resource of that name, or null.
    static KeCoreRefPtr<KeRenderShader> FindShader(const char* name);
    // Makes a one-quad primitive with the named shader, linear sampling on unit 0
    // and the screen pass state, when out is still empty.
    void RenderThreadCreateScreenQuad(KeRenderContext& context, KeCoreRefPtr<KeRenderPrimitive>& out,
                                      const char* shaderName);
    // Target texture, clear flags (colour and white) and whole-target viewport, then
    // begin; returns what RenderThreadBegin returns.
    unsigned int RenderThreadBeginOn(KeRenderContext& context, KeRenderTexture* target, uint32_t clearFlags);

    // Clamp to edge both ways, linear minification, magnification and mip filter.
    static const KeRenderSamplerState& GetLinearBlend();
    // Clamp to edge both ways, nearest filtering.
    static const KeRenderSamplerState& GetPointBlend();
    // All four channels written, no blending, no depth test or writes, no culling.
    static const KeRenderBlendState& GetNoAlphaNoDepthBlend();

    // Tap table of a separable gaussian: m = count - 1 + (count & 1) taps k from
    // -(m >> 1) to m >> 1, offset k texelScale / (width or height) along the
    // direction, weight exp(-k^2 / 2 sigma^2) / sqrt(2 pi sigma^2) with
    // sigma = (m >> 1) sigmaScale, the weights scaled to sum to weightScale (0 when
    // they sum to 0). Each vector is (offset x, offset y, weight, 0); out holds count
    // vectors, those past the taps zero.
    static void GetGaussSampleOffsets(uint32_t width, uint32_t height, KeVector4* out, uint32_t count,
                                      float weightScale, float texelScale, float sigmaScale, uint32_t horizontal);
    // n x n grid of texel offsets around the centre: out[r n + c] = ((c - (n - 1) / 2)
    // / width, (r - (n - 1) / 2) / height) in x and y; z and w are left alone.
    static void GetDownscaleSampleOffsets(uint32_t width, uint32_t height, uint32_t n, KeVector4* out);
    // Size of a downsample by shift: width >> shift by height >> shift.
    static void GetDownsampleSize(uint32_t width, uint32_t height, uint32_t shift, uint32_t& outWidth,
                                  uint32_t& outHeight);
    // "m_viewportScaleBias" of a viewport (x, y, w, h) in a W x H target:
    // (x / W, y / H, W / w, H / h); zero lanes where a size is 0.
    static KeVector4 GetViewportScaleBias(uint32_t targetWidth, uint32_t targetHeight, float x, float y, float w,
                                          float h);
    // "m_vRadiusMinMaxFalloff": (min, max, power, 1 / (max - min)), the last lane 0
    // when max is not above min (nothing to fall off over).
    static KeVector4 GetRadiusMinMaxFalloff(float radialMin, float radialMax, float radialPower);

    KeRenderPrimitive* GetDownsampleQuad() const { return m_downsample.Get(); }
    KeRenderPrimitive* GetGaussQuad() const { return m_gauss.Get(); }

private:
    KeCoreRefPtr<KeRenderPrimitive> m_downsample;
    KeCoreRefPtr<KeRenderPrimitive> m_gauss;
};
