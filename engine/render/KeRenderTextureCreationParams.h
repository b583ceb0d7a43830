#pragma once

#include <cstdint>

// What KeRenderTexture::RenderThreadCreate builds. The render-target pool keeps
// these records and compares them, so they are plain data. Any thread.
//
// Format word: bits 0-4 eKeRenderTextureFormat, 5-8 mip level count, 9 render
// target, 11 cube map, 12 double-buffered (two GL names).
struct KeRenderTextureCreationParams
{
    static constexpr uint32_t k_formatMask = 0x1Fu;
    static constexpr uint32_t k_mipShift = 5;
    static constexpr uint32_t k_mipMask = 0xFu;
    static constexpr uint32_t k_renderTarget = 1u << 9;
    static constexpr uint32_t k_cube = 1u << 11;
    static constexpr uint32_t k_doubleBuffered = 1u << 12;

    uint16_t m_width = 0;
    uint16_t m_height = 0;
    uint32_t m_format = 0;
    uint32_t m_spare[2] = {0, 0}; // not read by the texture
    uint64_t m_displayBuffer = 0; // nonzero: the texture is the display's colour buffer

    // A format word of the code with mipCount levels and the given flag bits.
    static uint32_t MakeFormatWord(uint32_t format, uint32_t mipCount, uint32_t flags = 0)
    {
        return (format & k_formatMask) | ((mipCount & k_mipMask) << k_mipShift) | flags;
    }
};
static_assert(sizeof(KeRenderTextureCreationParams) == 24, "creation records are compared as plain data");
