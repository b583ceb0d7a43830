#pragma once

#include "engine/core/KeStringT.h"

#include <cstdint>
#include <string>
#include <vector>

class KeRenderTexture;
class KeResourceChunkWriter;

// A font chunk: glyph boxes and texture corners by UTF-16 code, kerning pairs
// and page textures (each with an optional separate alpha texture). The
// payload is this object's image, used in place while registered; glyphs and
// kerning pairs are sorted so that lookups bisect. Read on the game thread.
struct KeUIResourceFont
{
    static constexpr const char* k_TypeName = "KeUIResourceFont";

    struct Glyph
    {
        int m_iCode;
        unsigned int m_uPage;
        float m_fULeft;
        float m_fVTop;
        float m_fURight;
        float m_fVBottom;
        unsigned int m_uXLeft;   // pixel box, padding included
        unsigned int m_uYTop;
        unsigned int m_uXRight;
        unsigned int m_uYBottom;
    };

    struct Kerning
    {
        int m_iFirst;
        int m_iSecond;
        int m_iAmount;   // font pixels
        int m_iUnread;
    };

    // The pack compiler's description; page textures are resource names
    // written earlier in the same pack (alpha names may be empty).
    struct Source
    {
        std::string m_fontName;
        std::vector<Glyph> m_glyphs;
        std::vector<Kerning> m_kerning;
        std::vector<std::string> m_pages;
        std::vector<std::string> m_alphaPages;
        unsigned int m_uPadding = 0;
        unsigned int m_uEmSize = 0;
        unsigned int m_uLineHeight = 0;
        int m_iTracking = 0;
        float m_fHScale = 1.0f;
        float m_fVScale = 1.0f;
    };

    // The glyph of a code, or null.
    const Glyph* GetChar(int code) const;
    // The kerning amount of a pair, 0 when the pair has no record.
    int GetKerning(int first, int second) const;
    // 1 when a unit of the text other than the space has a glyph.
    unsigned int GetContainsChars(const KeStringT<unsigned short>& text) const;

    // 1 when the arrays lie inside the payload and glyph codes and kerning
    // pairs are sorted and unique; otherwise 0 with a message.
    static uint32_t Validate(const void* payload, uint32_t payloadSize, const void* gpu, uint32_t gpuSize);
    // Sorts nothing: 0 with a message when the source is not sorted and unique.
    static uint32_t WriteChunk(KeResourceChunkWriter& writer, const char* name, const Source& source,
                               std::string& outError);

    uint64_t m_uUnread;
    KeStringT<char> m_name;
    KeStringT<char> m_fontName;
    const Glyph* m_pGlyphs;
    const Kerning* m_pKerning;
    KeRenderTexture* const* m_ppPages;
    KeRenderTexture* const* m_ppAlphaPages;
    unsigned int m_uGlyphCount;
    unsigned int m_uKerningCount;
    unsigned int m_uPageCount;
    unsigned int m_uPadding;
    unsigned int m_uEmSize;
    unsigned int m_uLineHeight;
    int m_iTracking;          // thousandths of the em size
    float m_fHScale;
    float m_fVScale;
};
static_assert(sizeof(KeUIResourceFont::Glyph) == 40, "glyph records are 40 bytes in packs");
static_assert(sizeof(KeUIResourceFont::Kerning) == 16, "kerning records are 16 bytes in packs");
static_assert(sizeof(KeUIResourceFont) == 128, "the font header is 128 bytes in packs");
