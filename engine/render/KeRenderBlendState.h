#pragma once

#include <cstdint>

// The 64-bit pass state word: cull mode, blending, depth, stencil, colour writes,
// blend factors and equations and the alpha reference packed the way materials
// store them. Bits this platform does not interpret are carried unchanged.
//
// Low word: 0-1 cull (0 back, 1 front, 2 none, 3 back), 2 blend, 7 depth write,
// 8 depth test, 9-11 depth function, 12 stencil test, 13-15 stencil function,
// 18-21 colour write r, g, b, a.
// High word: 0-3 source colour factor, 4-7 destination colour factor, 8-10 colour
// equation, 11-14 source alpha factor, 15-18 destination alpha factor, 19-21 alpha
// equation, 22-29 alpha reference (0-255).
struct KeRenderBlendState
{
    static constexpr uint64_t k_default = 0x0002A001003E67C0ull;

    uint32_t m_low;
    uint32_t m_high;

    constexpr KeRenderBlendState() : m_low(uint32_t(k_default)), m_high(uint32_t(k_default >> 32)) {}
    constexpr explicit KeRenderBlendState(uint64_t word) : m_low(uint32_t(word)), m_high(uint32_t(word >> 32)) {}

    constexpr uint64_t GetWord() const { return (uint64_t(m_high) << 32) | m_low; }

    constexpr unsigned int GetCullMode() const { return m_low & 3u; }
    constexpr unsigned int GetBlendEnable() const { return (m_low >> 2) & 1u; }
    constexpr unsigned int GetDepthWrite() const { return (m_low >> 7) & 1u; }
    constexpr unsigned int GetDepthTest() const { return (m_low >> 8) & 1u; }
    constexpr unsigned int GetDepthFunc() const { return (m_low >> 9) & 7u; }
    constexpr unsigned int GetStencilTest() const { return (m_low >> 12) & 1u; }
    constexpr unsigned int GetStencilFunc() const { return (m_low >> 13) & 7u; }
    // Bits 0-3 red, green, blue, alpha.
    constexpr unsigned int GetColourWrites() const { return (m_low >> 18) & 15u; }
    constexpr unsigned int GetSrcColour() const { return m_high & 15u; }
    constexpr unsigned int GetDstColour() const { return (m_high >> 4) & 15u; }
    constexpr unsigned int GetColourEquation() const { return (m_high >> 8) & 7u; }
    constexpr unsigned int GetSrcAlpha() const { return (m_high >> 11) & 15u; }
    constexpr unsigned int GetDstAlpha() const { return (m_high >> 15) & 15u; }
    constexpr unsigned int GetAlphaEquation() const { return (m_high >> 19) & 7u; }
    constexpr unsigned int GetAlphaRef() const { return (m_high >> 22) & 255u; }

    void SetCullMode(unsigned int mode) { m_low = (m_low & ~3u) | (mode & 3u); }
    void SetAlphaRef(unsigned int ref) { m_high = (m_high & ~(255u << 22)) | ((ref & 255u) << 22); }
};
