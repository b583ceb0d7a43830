// ETC1 decompression of arbitrary blocks (profile pictures come from other
// players): any 8 bytes decode to 16 opaque texels, the walk writes exactly the
// levels' texels and reads exactly their blocks, whatever the sizes.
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
    for (size_t i = 3; i < rgba.size(); i += 4)
        if (rgba[i] != 255)
            __builtin_trap();
    return 0;
}
