#pragma once

#include <cstdint>

// The ETC1 block codec: one 4 x 4 block of RGB texels to the standard 8-byte
// ETC1 block and back. Blocks are self-contained, so the coder is a pure function
// any thread may call; the same texels always give the same bytes.
//
// Block layout (as GL_OES_compressed_ETC1_RGB8_texture stores it): bytes 0-2 the
// two base colours (4:4 each in individual mode, 5 bits and a signed 3-bit
// difference in differential mode), byte 3 the two 3-bit modifier tables, the
// differential bit and the flip bit (0: two 2 x 4 halves side by side, 1: two
// 4 x 2 halves one above the other), bytes 4-7 big-endian: the high bits then the
// low bits of the 16 texels' 2-bit modifier indices, texel (x, y) at bit x * 4 + y.
namespace KeRenderEtc1Block
{
// Encodes 16 RGBA texels (row-major, 4 bytes each; alpha ignored) into 8 bytes.
// Tries both flips in both modes with the averages of each half as base colours
// and keeps the coding of least squared error: the "low quality" setting of a
// block coder, enough for photographs and smooth gradients.
void Encode(const uint8_t* rgba, uint8_t* outBlock);
// Decodes 8 bytes into 16 RGBA texels (row-major), alpha 255.
void Decode(const uint8_t* block, uint8_t* outRgba);
} // namespace KeRenderEtc1Block
