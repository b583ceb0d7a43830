#pragma once

#include <cstdint>

// The debug text's built-in font: a 256 x 256 atlas of 16 x 16 cells, one per
// character code from 32 (cell 0) on, and the blank columns at the right of
// each glyph. Header-only on purpose: the build-time atlas generator
// (tools/kepack, kepack_debugfont) reads the same gaps without linking the
// renderer, so every glyph's ink fits the advance the renderer gives it.
namespace KeRenderDebugTextFont
{
constexpr uint32_t k_atlasSize = 256;  // pixels, square
constexpr uint32_t k_cellSize = 16;    // pixels, square
constexpr uint32_t k_lineHeight = 10;  // pixels from one line of text to the next
constexpr uint32_t k_firstCode = 32;
constexpr uint32_t k_lastCode = 126;
constexpr uint32_t k_atlasBytes = k_atlasSize * k_atlasSize * 4;

} // namespace KeRenderDebugTextFont

// Blank pixels at the right of the glyph of codes 32 to 126; the advance is 16
// minus the gap. The last entry ('~') has no value of its own in the table the
// font was drawn to; 8 gives it the width of the other wide symbols.
inline constexpr uint32_t g_uiOSCharGap[KeRenderDebugTextFont::k_lastCode - KeRenderDebugTextFont::k_firstCode + 1] = {
    10, 13, 11, 7, 9, 7, 8, 13, 11, 11, 9, 9, 12, 9, 13, 9,  // 32-47
    9,  9,  9,  9, 8, 9, 9, 9,  9,  9,  13, 12, 8, 8, 8, 9,  // 48-63
    7,  8,  8,  9, 8, 9, 9, 8,  8,  11, 10, 8, 9, 7, 8, 8,   // 64-79
    9,  8,  8,  8, 7, 8, 7, 7,  8,  7,  8,  11, 9, 11, 9, 7, // 80-95
    12, 9,  9,  9, 9, 9, 9, 9,  9,  12, 10, 9, 12, 7, 9, 9,  // 96-111
    9,  9,  9,  9, 10, 9, 9, 7, 9,  9,  9,  9, 13, 9,        // 112-125
    8,                                                       // 126
};

namespace KeRenderDebugTextFont
{
// Gap of a printable code (32 to 126); 0 for any other.
constexpr uint32_t GetGap(int code)
{
    return code >= int(k_firstCode) && code <= int(k_lastCode) ? g_uiOSCharGap[code - int(k_firstCode)] : 0u;
}
} // namespace KeRenderDebugTextFont
