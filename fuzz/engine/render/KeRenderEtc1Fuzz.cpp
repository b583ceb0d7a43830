// ETC1 decompression of arbitrary blocks (profile pictures come from other
// players): any 8 bytes decode to 16 opaque texels, and the walk stays inside the
// levels' texels and blocks, whatever the sizes.
//
// Input: u8 width / 4, u8 height / 4, u8 level limit, then the blocks.
#include "engine/render/KeRenderTextureCompressETC1.h"

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    const unsigned int width = (data[0] % 33u) * 4u + (data[0] >> 7);
    const unsigned int height = (data[1] % 33u) * 4u;
    const unsigned int maxLevels = data[2] % 8u;
    data += 3;
    size -= 3;
    const unsigned int levels = KeRenderTextureCompressETC1::GetUsableLevels(width, height);
    const unsigned int used = levels < maxLevels ? levels : maxLevels;
    size_t blockBytes = 0;
    size_t texels = 0;
    for (unsigned int l = 0; l < used; ++l)
    {
        blockBytes += size_t(width >> l) / 4 * ((height >> l) / 4) * 8;
        texels += size_t(width >> l) * (height >> l);
    }
    // Exactly sized buffers: a read or write past them shows under the sanitizer.
    std::vector<uint8_t> blocks(blockBytes);
    for (size_t i = 0; i < blockBytes; ++i)
        blocks[i] = size ? data[i % size] : uint8_t(i);
    std::vector<uint8_t> rgba(texels * 4);
    const unsigned int ok = KeRenderTextureCompressETC1::Decompress(blocks.data(), rgba.data(), width, height, 1,
                                                                    maxLevels, 1);
    if (ok != (used ? 1u : 0u))
        __builtin_trap();
    // The walk writes whole blocks only: each level fills (hl / 4) * 4 rows of wl
    // texels, and the next level starts right after them. A level width that isn't
    // a multiple of 4 leaves texels no block covers and shifts every later row, so
    // from there on only memory safety is checked.
    size_t offset = 0;
    for (unsigned int l = 0; l < used; ++l)
    {
        const size_t wl = width >> l;
        const size_t hl = height >> l;
        if (wl % 4u)
            break;
        const size_t covered = hl / 4u * 4u * wl;
        for (size_t i = offset; i < offset + covered; ++i)
            if (rgba[i * 4 + 3] != 255)
                __builtin_trap();
        offset += covered;
    }
    return 0;
}
