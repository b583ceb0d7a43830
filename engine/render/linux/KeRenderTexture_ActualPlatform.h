#pragma once

#include <cstdint>

class KeRenderContext;
class KeRenderTexture_Platform;

// GL ES facts about texture formats, the walk over a texture's stored levels,
// and the display colour-buffer helpers. Static; the tables are constant and
// may be read from any thread; CreateBackBuffer and DestroyBackBuffer run on
// the render thread.
class KeRenderTexture_ActualPlatform
{
public:
    // One row per eKeRenderTextureFormat: GL internal format, GL format (for depth
    // rows the renderbuffer storage format), GL type, and bytes per texel (bits
    // per texel for the PVRTC rows). A zero row has no upload format here.
    struct FormatRow
    {
        uint32_t m_internal;
        uint32_t m_format;
        uint32_t m_type;
        uint32_t m_size;
    };

    static constexpr uint32_t k_formatCount = 26;
    static const FormatRow k_FORMAT_CONVERSION[k_formatCount];
    // Rows 6 and 9 of the table, then the combined depth-stencil format.
    static const FormatRow k_DEPTH_FORMATS[3];
    static const FormatRow k_DEPTH_STENCIL_FORMAT;
    // Wrap field of a sampler state to GL wrap mode; fields past the table clamp.
    static const uint32_t k_GL_ADDRESS_CONVERT[4];

    // The table row, or a zero row for codes past the table.
    static const FormatRow& GetRow(uint32_t format);
    static uint32_t GetAddressMode(uint32_t wrapField);

    // Bytes one texel occupies in the data GL reads for an uncompressed upload of
    // the format (components of the GL format times the size of the GL type);
    // 0 for compressed and unsupported formats. The half-float and float rows
    // are all uploaded as RGBA, so their data is laid out at RGBA size.
    static uint32_t GetUploadTexelBytes(uint32_t format);
    static bool IsPvrtc(uint32_t format) { return format >= 18 && format <= 21; }
    static bool IsEtc1(uint32_t format) { return format == 17; }
    // True when the stored data of the format can be walked (uncompressed rows
    // with an upload size, ETC1 and PVRTC).
    static bool HasDataLayout(uint32_t format);

    // One stored level of one face, as the upload walk meets it.
    struct Level
    {
        uint32_t m_face;
        uint32_t m_level;   // stored level index
        uint32_t m_width;   // texels
        uint32_t m_height;
        uint64_t m_offset;  // bytes from the start of the data
        uint64_t m_size;    // bytes GL reads for it
    };

    // Calls visit(const Level&) for every level the upload reads, in upload
    // order, and returns the bytes the whole chain spans. Uncompressed and ETC1
    // data is face-major (each face's whole chain, then the next face);
    // PVRTC is level-major. Levels of an ETC1 chain with 4 texels or fewer in a
    // direction reuse the last stored block; an uncompressed or ETC1 chain ends
    // after its first 1 x 1 level. Formats without a data layout visit nothing.
    template <class V>
    static uint64_t WalkLevels(uint32_t w0, uint32_t h0, uint32_t format, uint32_t mipCount, uint32_t faces, V&& visit);

    // The display's colour buffer: a renderbuffer of the texture's size, whose
    // real size is read back into the texture. The drawable itself belongs to
    // SDL here, so this storage is the engine's own.
    static void CreateBackBuffer(KeRenderContext& context, KeRenderTexture_Platform& texture);
    static void DestroyBackBuffer(KeRenderContext& context, KeRenderTexture_Platform& texture);
};

template <class V>
uint64_t KeRenderTexture_ActualPlatform::WalkLevels(uint32_t w0, uint32_t h0, uint32_t format, uint32_t mipCount,
                                                    uint32_t faces, V&& visit)
{
    if (!HasDataLayout(format) || mipCount == 0)
        return 0;
    uint64_t p = 0;
    if (IsPvrtc(format))
    {
        const uint32_t shift = (format == 18 || format == 20) ? 2u : 3u;
        for (uint32_t i = 0; i < mipCount; ++i)
        {
            const uint32_t wi = i < 32 ? w0 >> i : 0u;
            const uint32_t hi = i < 32 ? h0 >> i : 0u;
            const uint64_t bw = (wi >> shift) > 2u ? (wi >> shift) : 2u;
            const uint64_t bh = (hi >> 2) > 2u ? (hi >> 2) : 2u;
            const uint64_t size = bw * bh * 8u;
            for (uint32_t face = 0; face < faces; ++face)
            {
                visit(Level{face, i, wi, hi, p, size});
                p += size;
            }
        }
        return p;
    }
    if (w0 == 0 && h0 == 0)
        return 0;
    const uint64_t texelBytes = GetUploadTexelBytes(format);
    for (uint32_t face = 0; face < faces; ++face)
    {
        uint64_t faceEnd = p;
        for (uint32_t i = 0; i < mipCount; ++i)
        {
            uint32_t wi = i < 32 ? w0 >> i : 0u;
            uint32_t hi = i < 32 ? h0 >> i : 0u;
            wi = wi ? wi : 1u;
            hi = hi ? hi : 1u;
            uint64_t size;
            bool advance;
            if (IsEtc1(format))
            {
                size = uint64_t(((wi > 4 ? wi : 4u) + 3u) / 4u) * (((hi > 4 ? hi : 4u) + 3u) / 4u) * 8u;
                advance = wi > 4 && hi > 4;
            }
            else
            {
                size = uint64_t(wi) * hi * texelBytes;
                advance = i + 1 < mipCount;
            }
            visit(Level{face, i, wi, hi, p, size});
            if (p + size > faceEnd)
                faceEnd = p + size;
            if (advance)
                p += size;
            if (wi <= 1 && hi <= 1)
                break;
        }
        // The next face's chain starts after everything this face read.
        p = faceEnd;
    }
    return p;
}
