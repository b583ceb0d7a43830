#include "engine/scene/KeSceneTaskSfxBase.h"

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
