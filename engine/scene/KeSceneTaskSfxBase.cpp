#include "engine/scene/KeSceneTaskSfxBase.h"

#include <cmath>

namespace
{
KeRenderSamplerState MakeSampler(uint32_t packed)
{
    KeRenderSamplerState state;
    state.m_packed = packed;
    state.m_colour = KeRenderSamplerState::k_white;
    return state;
}

KeRenderBlendState MakeNoAlphaNoDepth()
{
    // The opaque pair with culling off and blending, depth writes and the depth
    // test cleared.
    KeRenderBlendState state(0x0002A001003E67C0ull);
    state.m_low &= ~((1u << 2) | (1u << 7) | (1u << 8));
    state.SetCullMode(2);
    return state;
}
} // namespace

const KeRenderSamplerState& KeSceneTaskSfxBase::GetLinearBlend()
{
    static const KeRenderSamplerState s_state = MakeSampler(0x5412u);
    return s_state;
}

const KeRenderSamplerState& KeSceneTaskSfxBase::GetPointBlend()
{
    static const KeRenderSamplerState s_state = MakeSampler(0xA12u);
    return s_state;
}

const KeRenderBlendState& KeSceneTaskSfxBase::GetNoAlphaNoDepthBlend()
{
    static const KeRenderBlendState s_state = MakeNoAlphaNoDepth();
    return s_state;
}

void KeSceneTaskSfxBase::GetGaussSampleOffsets(uint32_t width, uint32_t height, KeVector4* out, uint32_t count,
                                               float weightScale, float texelScale, float sigmaScale,
                                               uint32_t horizontal)
{
    if (!out)
        return;
    for (uint32_t i = 0; i < count; ++i)
        out[i] = KeVector4(0.0f, 0.0f, 0.0f, 0.0f);
    const uint32_t taps = count - 1 + (count & 1);
    if (count == 0 || taps > count)
        return;
    const int half = int(taps >> 1);
    const uint32_t size = horizontal ? width : height;
    const float step = size ? texelScale / float(size) : 0.0f;
    const float sigma = float(half) * sigmaScale;
    const float twoSigmaSquared = 2.0f * sigma * sigma;
    float sum = 0.0f;
    for (int k = -half; k <= half; ++k)
    {
        // Gaussian density at k; a zero sigma leaves only the middle tap.
        const float weight = twoSigmaSquared > 0.0f
                                 ? std::exp(-float(k * k) / twoSigmaSquared) / std::sqrt(3.14159265f * twoSigmaSquared)
                                 : (k == 0 ? 1.0f : 0.0f);
        KeVector4& tap = out[k + half];
        tap.x = horizontal ? step * float(k) : 0.0f;
        tap.y = horizontal ? 0.0f : step * float(k);
        tap.z = weight;
        sum += weight;
    }
    const float scale = sum > 0.0f ? weightScale / sum : 0.0f;
    for (uint32_t i = 0; i < taps; ++i)
        out[i].z *= scale;
}

void KeSceneTaskSfxBase::GetDownscaleSampleOffsets(uint32_t width, uint32_t height, uint32_t n, KeVector4* out)
{
    if (!out || width == 0 || height == 0)
        return;
    const float middle = (float(n) - 1.0f) * 0.5f;
    for (uint32_t r = 0; r < n; ++r)
    {
        for (uint32_t c = 0; c < n; ++c)
        {
            out[r * n + c].x = (float(c) - middle) / float(width);
            out[r * n + c].y = (float(r) - middle) / float(height);
        }
    }
}

void KeSceneTaskSfxBase::GetDownsampleSize(uint32_t width, uint32_t height, uint32_t shift, uint32_t& outWidth,
                                           uint32_t& outHeight)
{
    outWidth = shift < 32 ? width >> shift : 0u;
    outHeight = shift < 32 ? height >> shift : 0u;
}

KeVector4 KeSceneTaskSfxBase::GetViewportScaleBias(uint32_t targetWidth, uint32_t targetHeight, float x, float y,
                                                   float w, float h)
{
    const float tw = float(targetWidth);
    const float th = float(targetHeight);
    return KeVector4(tw > 0.0f ? x / tw : 0.0f, th > 0.0f ? y / th : 0.0f, w > 0.0f ? tw / w : 0.0f,
                     h > 0.0f ? th / h : 0.0f);
}

KeVector4 KeSceneTaskSfxBase::GetRadiusMinMaxFalloff(float radialMin, float radialMax, float radialPower)
{
    return KeVector4(radialMin, radialMax, radialPower, radialMax > radialMin ? 1.0f / (radialMax - radialMin) : 0.0f);
}
