#pragma once

#include "engine/render/KeRenderBlendState.h"
#include "engine/render/KeRenderSamplerState.h"
#include "engine/core/KeVector4.h"
#include "engine/scene/KeSceneTask.h"

#include <cstdint>

// The base of the full-screen effect tasks: the pass-state words every screen
// pass shares. The downsample and blur chains join it with the effects that use
// them (luminance, bloom). Render thread, except construction and destruction;
// the shared words may be read from any thread.
class KeSceneTaskSfxBase : public KeSceneTask
{
public:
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
};
