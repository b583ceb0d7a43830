/*
 * Codes images with their mip chains as ETC1 blocks and decodes them again, sharing the work out
 * by rows of 4 x 4 blocks. Compress and Decompress work out the layout of one image, put it in a
 * context struct on their stack and hand a pool the number of rows. Each Row call finds its image,
 * level and addresses from the row number alone, so rows can run in any order. The sizes summed by
 * the callers and the steps taken in Row describe one layout and must change together.
 */
#include "engine/render/KeRenderTextureCompressETC1.h"

#include "engine/core/KeCoreRowPool.h"
#include "engine/render/KeRenderEtc1Block.h"

#include <cstring>

namespace
{
// The block rows of a Compress call, numbered image by image and level by
// level from the top; each row's blocks go straight to their place.
struct CompressRows
{
    const unsigned char* m_pSource;
    uint8_t* m_pOut;
    unsigned int m_bytesPerTexel;
    unsigned int m_width;
    unsigned int m_height;
    unsigned int m_rowsPerImage;
    size_t m_imageSourceBytes; // every level below levelCount, coded or not
    size_t m_imageBlockBytes;

    // A 16 x 8 image with two coded levels has 2 + 1 = 3 rows. Row 5 is then image 1 with by = 2;
    // level 0 has 2 rows, so the loop steps past it to row 0 of the 8 x 4 level, 64 block bytes
    // into that image.
    static void Row(const void* context, unsigned int row)
    {
        const CompressRows& c = *static_cast<const CompressRows*>(context);
        const unsigned int image = row / c.m_rowsPerImage;
        unsigned int by = row % c.m_rowsPerImage;
        const unsigned char* level = c.m_pSource + image * c.m_imageSourceBytes;
        uint8_t* block = c.m_pOut + image * c.m_imageBlockBytes;
        unsigned int w = c.m_width;
        unsigned int h = c.m_height;
        // Ends because by is below the sum of h / 4 over the coded levels. Those have sides of at
        // least 4, so halving needs no clamp to 1.
        while (by >= h / 4)
        {
            by -= h / 4;
            level += size_t(w) * c.m_bytesPerTexel * h;
            block += size_t(w) * h / 2;
            w >>= 1;
            h >>= 1;
        }
        const size_t rowBytes = size_t(w) * c.m_bytesPerTexel;
        block += size_t(by) * (w / 4) * 8;
        for (unsigned int bx = 0; bx < w / 4; ++bx, block += 8)
        {
            uint8_t texels[64];
            for (unsigned int y = 0; y < 4; ++y)
                for (unsigned int x = 0; x < 4; ++x)
                {
                    const unsigned char* t = level + (by * 4 + y) * rowBytes + (bx * 4 + x) * c.m_bytesPerTexel;
                    uint8_t* d = texels + (y * 4 + x) * 4;
                    d[0] = t[0];
                    d[1] = t[1];
                    d[2] = t[2];
                    d[3] = 255;
                }
            KeRenderEtc1Block::Encode(texels, block);
        }
    }
};

// The block rows of a Decompress call, numbered as above.
struct DecompressRows
{
    const unsigned char* m_pSource;
    unsigned char* m_pDestination;
    unsigned int m_width;
    unsigned int m_height;
    unsigned int m_rowsPerImage;
    size_t m_imageSourceBytes;
    size_t m_imageDestinationBytes;

    static void Row(const void* context, unsigned int row)
    {
        const DecompressRows& c = *static_cast<const DecompressRows*>(context);
        const unsigned int image = row / c.m_rowsPerImage;
        unsigned int by = row % c.m_rowsPerImage;
        const unsigned char* src = c.m_pSource + image * c.m_imageSourceBytes;
        unsigned char* dst = c.m_pDestination + image * c.m_imageDestinationBytes;
        unsigned int w = c.m_width;
        unsigned int h = c.m_height;
        while (by >= h / 4)
        {
            by -= h / 4;
            src += size_t(w) * h / 2;
            dst += size_t(w) * h * 4;
            w >>= 1;
            h >>= 1;
        }
        src += size_t(by) * (w / 4) * 8;
        // A block row is 4 texel rows of w * 4 bytes, hence 16 * w. With w = 8, block 1 of block
        // row 1 starts at 128 + 16 = 144.
        dst += size_t(by) * 16 * w;
        for (unsigned int bx = 0; bx < w / 4; ++bx)
            KeRenderTextureCompressETC1::DoDecompressJob({src + bx * 8, dst + bx * 16, w});
    }
};

// Rows of 4x4 blocks: a row is enough work to outweigh handing it out, and a
// worker the system does not run soon holds up at most one.
KeCoreRowPool& CompressionPool()
{
    static KeCoreRowPool pool("ETCCompression");
    return pool;
}

KeCoreRowPool& DecompressionPool()
{
    static KeCoreRowPool pool("ETCDecompression");
    return pool;
}

unsigned int CountLevels(unsigned int size)
{
    // A size of 16 gives 3 levels (16, 8, 4); a size of 3 gives none.
    unsigned int levels = 0;
    for (; size >= 4; size >>= 1)
        ++levels;
    return levels;
}
} // namespace

unsigned int KeRenderTextureCompressETC1::GetStartedThreadCount()
{
    return CompressionPool().GetStartedThreadCount() + DecompressionPool().GetStartedThreadCount();
}

unsigned int KeRenderTextureCompressETC1::GetUsableLevels(unsigned int width, unsigned int height)
{
    const unsigned int lw = CountLevels(width);
    const unsigned int lh = CountLevels(height);
    return lw < lh ? lw : lh;
}

unsigned int KeRenderTextureCompressETC1::GetCompressedSize(unsigned int width, unsigned int height,
                                                            unsigned int levels)
{
    const unsigned int usable = GetUsableLevels(width, height);
    uint64_t bytes = 0;
    // A 16 x 8 image with levels = 5 counts just its 2 usable ones: 64 + 16 = 80 bytes.
    for (unsigned int l = 0; l < levels && l < usable; ++l)
        bytes += uint64_t(width >> l) * (height >> l) / 2u;
    return bytes > 0xFFFFFFFFull ? 0xFFFFFFFFu : unsigned(bytes);
}

unsigned int KeRenderTextureCompressETC1::Compress(const unsigned char* src, unsigned int bytesPerTexel,
                                                   unsigned int width, unsigned int height, unsigned int imageCount,
                                                   unsigned int& levelCount, KeCoreArray<unsigned char>& out,
                                                   unsigned int maxThreads)
{
    const unsigned int usable = GetUsableLevels(width, height);
    const unsigned int written = levelCount < usable ? levelCount : usable;
    const uint64_t total = uint64_t(GetCompressedSize(width, height, written)) * imageCount;
    out.SetCount(0);
    // A zero total with usable levels, from no images or a levelCount of 0, skips the allocation
    // and still succeeds with empty output. out has already been emptied by now, so src must not
    // point into it.
    if (usable == 0 || !src || bytesPerTexel < 3 || total > 0x7FFFFFFFull || (total && !out.SetCount(unsigned(total))))
    {
        out.SetCount(0);
        levelCount = 0;
        return 0;
    }
    CompressRows rows{src, out.GetCount() ? &out[0] : nullptr, bytesPerTexel, width, height, 0, 0, 0};
    unsigned int w = width;
    unsigned int h = height;
    // For 16 x 8 RGBA with 5 levels, the source step per image is 512 + 128 + 32 + 8 + 4 = 684
    // bytes while the block step is 80. levelCount may only be overwritten after this loop.
    for (unsigned int l = 0; l < levelCount; ++l)
    {
        if (l < written)
        {
            rows.m_rowsPerImage += h / 4;
            rows.m_imageBlockBytes += size_t(w) * h / 2;
        }
        // Levels past the usable ones are in the source too.
        rows.m_imageSourceBytes += size_t(w) * bytesPerTexel * h;
        w = w > 1 ? w >> 1 : 1;
        h = h > 1 ? h >> 1 : 1;
    }
    // Skipped when no level is coded, since Row divides by m_rowsPerImage. rows lives on this
    // stack, so Run must not return before the last row is done.
    if (rows.m_rowsPerImage)
        CompressionPool().Run(KeCoreRowPool::HelpersFor(maxThreads), rows.m_rowsPerImage * imageCount, &CompressRows::Row, &rows);
    levelCount = written;
    return 1;
}

void KeRenderTextureCompressETC1::DoDecompressJob(const JobDecompressStruct& job)
{
    // The block is decoded here first because its four destination rows lie m_pitch texels apart;
    // the factor 4 below turns texels into bytes.
    uint8_t texels[64];
    KeRenderEtc1Block::Decode(job.m_pSource, texels);
    for (unsigned int y = 0; y < 4; ++y)
        std::memcpy(job.m_pDestination + size_t(y) * job.m_pitch * 4u, texels + y * 16, 16);
}

unsigned int KeRenderTextureCompressETC1::Decompress(const unsigned char* src, unsigned char* dst, unsigned int width,
                                                     unsigned int height, unsigned int imageCount,
                                                     unsigned int maxLevels, unsigned int maxThreads)
{
    const unsigned int usable = GetUsableLevels(width, height);
    const unsigned int levels = maxLevels < usable ? maxLevels : usable;
    if (levels == 0 || !src || !dst)
        return 0;
    DecompressRows rows{src, dst, width, height, 0, 0, 0};
    // Both steps sum only the decoded levels, so with several images src must hold exactly that
    // many levels for each.
    for (unsigned int l = 0; l < levels; ++l)
    {
        const unsigned int w = width >> l;
        const unsigned int h = height >> l;
        rows.m_rowsPerImage += h / 4;
        rows.m_imageSourceBytes += size_t(w) * h / 2;
        rows.m_imageDestinationBytes += size_t(w) * h * 4;
    }
    DecompressionPool().Run(KeCoreRowPool::HelpersFor(maxThreads), rows.m_rowsPerImage * imageCount, &DecompressRows::Row, &rows);
    return 1;
}
