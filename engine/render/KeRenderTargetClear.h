#pragma once

#include <cstdint>

// What a clear of the bound render target does: flag bits 0-3 clear colour (any of
// them), bit 4 clears depth, bit 5 clears stencil.
struct KeRenderTargetClear
{
    static constexpr uint32_t k_colour = 15u;
    static constexpr uint32_t k_depth = 16u;
    static constexpr uint32_t k_stencil = 32u;

    uint32_t m_flags = 0;
    float m_red = 0.0f;
    float m_green = 0.0f;
    float m_blue = 0.0f;
    float m_alpha = 0.0f;
    float m_depth = 1.0f;
    uint32_t m_stencil = 0;
};
