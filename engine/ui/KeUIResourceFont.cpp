/*
 * Finds glyphs and kerning amounts in a font chunk, checks such a chunk's payload, and writes new
 * ones. The lookups are binary searches over arrays used in place, so they depend on glyph codes
 * and kerning pairs being strictly ascending. WriteChunk refuses a source that breaks this order
 * and Validate refuses a payload that does, with PairLess defining the pair order for the search
 * and both checks.
 */
#include "engine/ui/KeUIResourceFont.h"

#include "engine/core/KeNameHash.h"
#include "engine/render/KeRenderTexture.h"
#include "engine/resource/KeResourceChunkWriter.h"
#include "engine/ui/KeUIResourceCheck.h"

#include <cstddef>

namespace
{
// Orders by first code, then by second: (65, 90) comes before (66, 10). Equal pairs are not less
// either way, so a check that each pair is less than the next also catches duplicates.
bool PairLess(int aFirst, int aSecond, int bFirst, int bSecond)
{
    return aFirst < bFirst || (aFirst == bFirst && aSecond < bSecond);
}
}  // namespace

// Narrows to the first glyph whose code is not below the one asked for, then tests for equality.
// With codes 32, 65, 66 and code 65, mid 1 sets hi to 1, mid 0 sets lo to 1, and glyph 1 matches.
// Code 70 ends with lo at 3, the count, so the result is null and nothing past the array is read.
// An empty font also gives null.
const KeUIResourceFont::Glyph* KeUIResourceFont::GetChar(int code) const
{
    unsigned int lo = 0;
    unsigned int hi = m_uGlyphCount;
    while (lo < hi)
    {
        const unsigned int mid = lo + (hi - lo) / 2;
        if (m_pGlyphs[mid].m_iCode < code)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo < m_uGlyphCount && m_pGlyphs[lo].m_iCode == code ? &m_pGlyphs[lo] : nullptr;
}

// The same search on pairs, where order matters: (65, 86) and (86, 65) are separate entries. A
// missing pair gives 0, which callers cannot tell from a stored amount of 0.
int KeUIResourceFont::GetKerning(int first, int second) const
{
    unsigned int lo = 0;
    unsigned int hi = m_uKerningCount;
    while (lo < hi)
    {
        const unsigned int mid = lo + (hi - lo) / 2;
        if (PairLess(m_pKerning[mid].m_iFirst, m_pKerning[mid].m_iSecond, first, second))
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo < m_uKerningCount && m_pKerning[lo].m_iFirst == first && m_pKerning[lo].m_iSecond == second)
        return m_pKerning[lo].m_iAmount;
    return 0;
}

// One character with a glyph is enough for 1; it does not mean that the whole text can be drawn.
// Spaces are skipped, so empty text or text of spaces alone gives 0 even if the font has a space
// glyph.
unsigned int KeUIResourceFont::GetContainsChars(const KeStringT<unsigned short>& text) const
{
    for (unsigned int i = 0; i < text.GetLength(); ++i)
    {
        if (text[i] != 0x20 && GetChar(text[i]))
            return 1;
    }
    return 0;
}

uint32_t KeUIResourceFont::Validate(const void* payload, uint32_t payloadSize, const void*, uint32_t)
{
    using namespace KeUIResourceCheck;
    const char* kind = k_TypeName;
    if (payloadSize < sizeof(KeUIResourceFont))
        return Refuse(kind, payload, payloadSize, "payload too short");
    const KeUIResourceFont* font = static_cast<const KeUIResourceFont*>(payload);
    if (!String(payload, payloadSize, font->m_name) || !String(payload, payloadSize, font->m_fontName))
        return Refuse(kind, payload, payloadSize, "name outside the chunk");
    // Both page tables are checked against the one m_uPageCount, so a font with pages needs an
    // alpha table of the same length.
    if (!Array(payload, payloadSize, font->m_pGlyphs, font->m_uGlyphCount, sizeof(Glyph), 4) ||
        !Array(payload, payloadSize, font->m_pKerning, font->m_uKerningCount, sizeof(Kerning), 4) ||
        !Array(payload, payloadSize, font->m_ppPages, font->m_uPageCount, sizeof(void*), 8) ||
        !Array(payload, payloadSize, font->m_ppAlphaPages, font->m_uPageCount, sizeof(void*), 8))
        return Refuse(kind, payload, payloadSize, "glyphs, kerning or pages outside the chunk");
    // Comparing neighbours is enough to prove the whole array ascending. Starting at 1 lets arrays
    // of zero or one glyph pass.
    for (unsigned int i = 1; i < font->m_uGlyphCount; ++i)
    {
        if (font->m_pGlyphs[i - 1].m_iCode >= font->m_pGlyphs[i].m_iCode)
            return Refuse(kind, payload, payloadSize, "glyph codes not sorted and unique");
    }
    for (unsigned int i = 1; i < font->m_uKerningCount; ++i)
    {
        const Kerning& a = font->m_pKerning[i - 1];
        const Kerning& b = font->m_pKerning[i];
        if (!PairLess(a.m_iFirst, a.m_iSecond, b.m_iFirst, b.m_iSecond))
            return Refuse(kind, payload, payloadSize, "kerning pairs not sorted and unique");
    }
    return 1;
}

uint32_t KeUIResourceFont::WriteChunk(KeResourceChunkWriter& writer, const char* name, const Source& source,
                                      std::string& outError)
{
    // Both order checks run before BeginObject, so a refused source leaves the writer untouched.
    for (size_t i = 1; i < source.m_glyphs.size(); ++i)
    {
        if (source.m_glyphs[i - 1].m_iCode >= source.m_glyphs[i].m_iCode)
        {
            outError = "glyph codes not sorted and unique";
            return 0;
        }
    }
    for (size_t i = 1; i < source.m_kerning.size(); ++i)
    {
        const Kerning& a = source.m_kerning[i - 1];
        const Kerning& b = source.m_kerning[i];
        if (!PairLess(a.m_iFirst, a.m_iSecond, b.m_iFirst, b.m_iSecond))
        {
            outError = "kerning pairs not sorted and unique";
            return 0;
        }
    }
    const uint32_t textureType = KeNameHash(KeRenderTexture::k_TypeName);
    writer.BeginObject(KeNameHash(k_TypeName), 0, name);
    writer.Alloc(sizeof(KeUIResourceFont) - 32, 8);
    writer.PutStoredString(offsetof(KeUIResourceFont, m_fontName), source.m_fontName.c_str());
    const uint32_t glyphs = writer.Alloc(uint32_t(source.m_glyphs.size() * sizeof(Glyph)), 8);
    writer.PutBytes(glyphs, source.m_glyphs.data(), uint32_t(source.m_glyphs.size() * sizeof(Glyph)));
    const uint32_t kerning = writer.Alloc(uint32_t(source.m_kerning.size() * sizeof(Kerning)), 8);
    writer.PutBytes(kerning, source.m_kerning.data(), uint32_t(source.m_kerning.size() * sizeof(Kerning)));
    const uint32_t pageCount = uint32_t(source.m_pages.size());
    const uint32_t pages = writer.Alloc(pageCount * 8, 8);
    const uint32_t alphas = writer.Alloc(pageCount * 8, 8);
    for (uint32_t p = 0; p < pageCount; ++p)
    {
        // The page name is folded before hashing, so the reference holds the hash of the folded
        // name, not of the name as given.
        writer.PutReference(pages + p * 8, textureType,
                            KeNameHash(KeResourceChunkWriter::FoldName(source.m_pages[p].c_str()).c_str()));
        // The alpha list may be shorter than the page list or hold empty names; those entries get
        // no reference. With three pages and one alpha name, only alpha entry 0 can be set.
        if (p < source.m_alphaPages.size() && !source.m_alphaPages[p].empty())
            writer.PutReference(alphas + p * 8, textureType,
                                KeNameHash(KeResourceChunkWriter::FoldName(source.m_alphaPages[p].c_str()).c_str()));
    }
    // Pointers are written only for arrays with entries; Validate ignores the pointer when its
    // count is 0.
    if (!source.m_glyphs.empty())
        writer.PutPointer(offsetof(KeUIResourceFont, m_pGlyphs), glyphs);
    if (!source.m_kerning.empty())
        writer.PutPointer(offsetof(KeUIResourceFont, m_pKerning), kerning);
    if (pageCount)
    {
        writer.PutPointer(offsetof(KeUIResourceFont, m_ppPages), pages);
        writer.PutPointer(offsetof(KeUIResourceFont, m_ppAlphaPages), alphas);
    }
    writer.PutU32(offsetof(KeUIResourceFont, m_uGlyphCount), uint32_t(source.m_glyphs.size()));
    writer.PutU32(offsetof(KeUIResourceFont, m_uKerningCount), uint32_t(source.m_kerning.size()));
    writer.PutU32(offsetof(KeUIResourceFont, m_uPageCount), pageCount);
    writer.PutU32(offsetof(KeUIResourceFont, m_uPadding), source.m_uPadding);
    writer.PutU32(offsetof(KeUIResourceFont, m_uEmSize), source.m_uEmSize);
    writer.PutU32(offsetof(KeUIResourceFont, m_uLineHeight), source.m_uLineHeight);
    // The cast keeps the bit pattern of a negative tracking: -2 is stored as 0xFFFFFFFE and reads
    // back as -2 through a signed 32-bit field.
    writer.PutU32(offsetof(KeUIResourceFont, m_iTracking), uint32_t(source.m_iTracking));
    writer.PutF32(offsetof(KeUIResourceFont, m_fHScale), source.m_fHScale);
    writer.PutF32(offsetof(KeUIResourceFont, m_fVScale), source.m_fVScale);
    if (!writer.EndChunk())
    {
        outError = writer.GetError();
        return 0;
    }
    return 1;
}
