#pragma once

#include <cstdint>

// How a texture unit samples: a packed word of wrap and filter fields and a
// border colour. Plain data, 8 bytes; materials store eight of them in their
// loaded images, so the layout is fixed. Any thread.
//
// Packed word: bits 0-2 wrap S, 3-5 wrap T (0 repeat, 1 mirrored repeat,
// 2 and 3 clamp to edge); 9-10 minification, 11-12 magnification, 13-14 mip
// filter (2 = linear in each, any other value nearest).
struct KeRenderSamplerState
{
    static constexpr uint32_t k_defaultPacked = 0x5400u; // repeat, everything linear
    static constexpr uint32_t k_white = 0xFFFFFFFFu;

    static constexpr uint32_t k_wrapSShift = 0;
    static constexpr uint32_t k_wrapTShift = 3;
    static constexpr uint32_t k_wrapMask = 7u;
    static constexpr uint32_t k_minShift = 9;
    static constexpr uint32_t k_magShift = 11;
    static constexpr uint32_t k_mipShift = 13;
    static constexpr uint32_t k_filterMask = 3u;
    static constexpr uint32_t k_filterLinear = 2u;

    uint32_t m_packed = k_defaultPacked;
    uint32_t m_colour = k_white; // RGBA8, red in the low byte

    uint32_t GetWrapS() const { return (m_packed >> k_wrapSShift) & k_wrapMask; }
    uint32_t GetWrapT() const { return (m_packed >> k_wrapTShift) & k_wrapMask; }
    uint32_t GetMinFilter() const { return (m_packed >> k_minShift) & k_filterMask; }
    uint32_t GetMagFilter() const { return (m_packed >> k_magShift) & k_filterMask; }
    uint32_t GetMipFilter() const { return (m_packed >> k_mipShift) & k_filterMask; }
};
static_assert(sizeof(KeRenderSamplerState) == 8, "materials and textures store sampler states in place");
