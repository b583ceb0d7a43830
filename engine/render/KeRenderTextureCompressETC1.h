#pragma once

#include "engine/core/KeCoreArray.h"

#include <cstdint>

// Converts RGB(A) images with their mip chains to ETC1 blocks and back, block by
// block. Profile pictures travel and are kept compressed with it. The work is
// spread over worker threads only when the caller allows three or more threads
// and the device has three or more processors online: then up to n - 2 workers
// ("ETCCompression" / "ETCDecompression") and the calling thread take rows of
// blocks as each is free. The workers start on the first such call and sleep
// between calls until the process ends; a call that finds them busy with
// another call codes alone. Every output byte is written when a call returns.
// Output is the same for any thread count (each block is coded on its own).
//
// Levels: an image of w x h has min(Lw, Lh) usable levels, Lw counting the
// widths w, w/2, ... that are at least 4 (Lh likewise). ETC1 data: per image, per
// usable level, 8-byte blocks in row-major order (a level of wl x hl takes
// wl * hl / 2 bytes). RGBA data: 4 bytes a texel, rows of wl texels, levels and
// images one after another.
//
// Any thread; calls do not share state.
class KeRenderTextureCompressETC1
{
public:
    // One block to decode: source block, first destination texel, row pitch in texels.
    struct JobDecompressStruct
    {
        const unsigned char* m_pSource;
        unsigned char* m_pDestination;
        unsigned int m_pitch;
    };

    // Compresses imageCount images of width x height with levelCount levels each
    // (texels of bytesPerTexel bytes, R G B first; alpha is dropped). Levels past
    // the usable ones are stepped over in the source. On return levelCount is the
    // number of levels written per image and out holds exactly their blocks.
    // Returns 0 with empty output when no level of at least 4 x 4 exists (or
    // bytesPerTexel is below 3, or the output cannot be allocated), else 1.
    static unsigned int Compress(const unsigned char* src, unsigned int bytesPerTexel, unsigned int width,
                                 unsigned int height, unsigned int imageCount, unsigned int& levelCount,
                                 KeCoreArray<unsigned char>& out, unsigned int maxThreads);
    // Decodes min(usable, maxLevels) levels of each of imageCount images into dst,
    // which must hold their RGBA texels (alpha 255). Returns 0 when no level of at
    // least 4 x 4 exists (nothing written), else 1.
    static unsigned int Decompress(const unsigned char* src, unsigned char* dst, unsigned int width,
                                   unsigned int height, unsigned int imageCount, unsigned int maxLevels,
                                   unsigned int maxThreads);
    // Decodes one block: 4 rows of 4 texels at the destination, pitch texels apart.
    static void DoDecompressJob(const JobDecompressStruct& job);

    // min(Lw, Lh) as above.
    static unsigned int GetUsableLevels(unsigned int width, unsigned int height);
    // Bytes of the ETC1 data of one image with levels levels (clamped to the usable ones).
    static unsigned int GetCompressedSize(unsigned int width, unsigned int height, unsigned int levels);
    // Worker threads started by calls so far (statistics; tests check that a
    // single-thread call starts none).
    static unsigned int GetStartedThreadCount();
};
