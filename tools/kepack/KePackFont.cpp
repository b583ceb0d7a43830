/*
 * Turns one font manifest entry into texture chunks and a font chunk. WriteEntry checks the
 * options, opens the face, gathers the character codes in a sorted set and rasterises each one the
 * face has into a coverage cell. The cells get places on a single page, and the same cell order
 * then drives the copying, the glyph records and the kerning pairs. Textures are written before
 * the font chunk that names them, and the first failure ends the entry with a message in outError.
 */
#include "tools/kepack/KePackFont.h"

#include "engine/render/KeRenderTexture.h"
#include "engine/ui/KeUIResourceFont.h"
#include "tools/kepack/KePackStringTable.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>

namespace KePackFont
{
namespace
{
constexpr const char* k_systemFonts = "/usr/share/fonts/truetype/dejavu/";
constexpr uint32_t k_pageWidth = 512;
constexpr uint32_t k_maxPageHeight = 2048;

// One rasterised glyph. The code is what the font chunk stores, while the glyph index is what
// FreeType needs for kerning lookups.
struct Cell
{
    int m_code = 0;
    uint32_t m_glyphIndex = 0;
    uint32_t m_width = 0;
    std::vector<uint8_t> m_coverage;  // m_width x cell height
};

// Owns the library and face for one font entry.
class Face
{
public:
    // The face goes before the library that created it. Either pointer may still be null when Open
    // stopped early.
    ~Face()
    {
        if (m_face)
            FT_Done_Face(m_face);
        if (m_library)
            FT_Done_FreeType(m_library);
    }
    // Stops at the first step that fails; the destructor releases whatever was opened by then. A
    // pixel width of 0 tells FreeType to use the height for both.
    bool Open(const std::string& path, uint32_t size)
    {
        return FT_Init_FreeType(&m_library) == 0 && FT_New_Face(m_library, path.c_str(), 0, &m_face) == 0 &&
               FT_Set_Pixel_Sizes(m_face, 0, size) == 0;
    }
    FT_Face Get() const { return m_face; }

private:
    FT_Library m_library = nullptr;
    FT_Face m_face = nullptr;
};

// An absent key succeeds and leaves the caller's default in place. The empty check is needed
// because strtoul reads "" as 0 with end on the terminator, which would otherwise pass as a
// number.
bool ParseUint(const std::map<std::string, std::string>& options, const char* key, uint32_t& ioValue)
{
    auto it = options.find(key);
    if (it == options.end())
        return true;
    char* end = nullptr;
    const unsigned long value = std::strtoul(it->second.c_str(), &end, 10);
    if (it->second.empty() || *end || value > 1024)
        return false;
    ioValue = uint32_t(value);
    return true;
}
} // namespace

// Reads words[1] as the entry's NAME and words[2] as its font file, so the caller must pass at
// least three words.
uint32_t WriteEntry(KeResourceChunkWriter& writer, const std::string& where, const std::string& packDir,
                    const std::string& pack, const std::vector<std::string>& words,
                    const std::map<std::string, std::string>& options, const std::string& name, std::string& outError)
{
    // Starts at 0 so that a missing size= fails the lower bound of 4 below; the other two options
    // have usable defaults.
    uint32_t size = 0;
    uint32_t padding = 2;
    uint32_t sepAlpha = 0;
    if (!ParseUint(options, "size", size) || !ParseUint(options, "padding", padding) ||
        !ParseUint(options, "sepalpha", sepAlpha) || size < 4 || size > 256 || padding > 16)
    {
        outError = where + "size= takes 4 to 256 pixels, padding= 0 to 16, sepalpha= 0 or 1";
        return 0;
    }
    // The pack folder is tried first, so a font there takes precedence over a system font of the
    // same file name.
    std::string path = packDir + "/" + words[2];
    if (!std::filesystem::exists(path))
        path = std::string(k_systemFonts) + words[2];
    Face face;
    if (!face.Open(path, size))
    {
        outError = where + "cannot open the font " + words[2] + " (install fonts-dejavu-core)";
        return 0;
    }

    // The glyph set: printable ASCII and every unit of the named string tables.
    std::set<int> codes;
    // The set drops duplicates and keeps the codes ascending, which fixes the order of cells,
    // glyphs and kerning pairs for a given input.
    for (int c = 32; c < 127; ++c)
        codes.insert(c);
    if (options.count("strings"))
    {
        std::stringstream list(options.at("strings"));
        std::string file;
        while (std::getline(list, file, ','))
        {
            std::vector<KeUIResourceStringTable::SourceEntry> entries;
            // Read's message is returned as it stands, without the where prefix.
            if (!KePackStringTable::Read(packDir + "/" + file, entries, outError))
                return 0;
            for (const auto& entry : entries)
            {
                for (const auto& text : entry.m_texts)
                {
                    for (unsigned short unit : text.second)
                    {
                        // Units below 32 are control characters such as line breaks and get no
                        // glyph.
                        if (unit >= 32)
                            codes.insert(unit);
                    }
                }
            }
        }
    }

    FT_Face ft = face.Get();
    // FreeType metrics are in 1/64 pixel; adding 63 rounds up so that no part of the line is cut.
    // An ascender of 14.5 pixels is 928, and (928 + 63) >> 6 gives 15.
    const int ascender = int((ft->size->metrics.ascender + 63) >> 6);
    const uint32_t lineHeight = uint32_t((ft->size->metrics.height + 63) >> 6);
    const uint32_t cellHeight = lineHeight + 2 * padding;

    // Rasterise each glyph into its cell: the advance wide, the line high.
    std::vector<Cell> cells;
    for (int code : codes)
    {
        const FT_UInt index = FT_Get_Char_Index(ft, FT_ULong(code));
        // Index 0 means the face lacks the character. Such a code is dropped here, so it has
        // neither a cell nor a glyph record.
        if (index == 0 || FT_Load_Glyph(ft, index, FT_LOAD_RENDER) != 0)
            continue;
        const FT_GlyphSlot slot = ft->glyph;
        Cell cell;
        cell.m_code = code;
        cell.m_glyphIndex = index;
        // The advance is rounded to the nearest pixel: 608 (9.5 pixels) becomes 10, and with a
        // padding of 2 the cell is 14 wide.
        cell.m_width = uint32_t((slot->advance.x + 32) >> 6) + 2 * padding;
        cell.m_coverage.assign(size_t(cell.m_width) * cellHeight, 0);
        const FT_Bitmap& bitmap = slot->bitmap;
        for (uint32_t row = 0; row < bitmap.rows; ++row)
        {
            // Puts the glyph on the common baseline, at padding + ascender. With padding 2,
            // ascender 15 and bitmap_top 11 the first bitmap row lands on cell row 6. Pixels that
            // fall outside the cell are clipped here and in the column loop.
            const int y = int(padding) + ascender - slot->bitmap_top + int(row);
            if (y < 0 || y >= int(cellHeight))
                continue;
            for (uint32_t column = 0; column < bitmap.width; ++column)
            {
                const int x = int(padding) + slot->bitmap_left + int(column);
                if (x < 0 || x >= int(cell.m_width))
                    continue;
                // Bitmap rows are pitch bytes apart, which can be more than the width. The pixels
                // are copied out because the next FT_Load_Glyph reuses the slot.
                const uint8_t value = bitmap.buffer[row * uint32_t(std::abs(bitmap.pitch)) + column];
                uint8_t& out = cell.m_coverage[size_t(y) * cell.m_width + size_t(x)];
                out = std::max(out, value);
            }
        }
        cells.push_back(std::move(cell));
    }

    // Shelf packing, one row of cells after another, on one page.
    std::vector<std::pair<uint32_t, uint32_t>> places;
    uint32_t x = 0;
    uint32_t y = 0;
    for (const Cell& cell : cells)
    {
        // With cells 200 wide, the third would end at 600, past 512, so it starts a new row at x
        // 0.
        if (x + cell.m_width > k_pageWidth)
        {
            x = 0;
            y += cellHeight;
        }
        places.emplace_back(x, y);
        x += cell.m_width;
    }
    uint32_t pageHeight = 64;
    // Doubles from 64 until the last row fits: 130 rows of pixels need a height of 256. The height
    // therefore stays a power of two.
    while (pageHeight < y + cellHeight)
        pageHeight *= 2;
    if (pageHeight > k_maxPageHeight)
    {
        outError = where + "the glyphs do not fit one page";
        return 0;
    }
    std::vector<uint8_t> coverage(size_t(k_pageWidth) * pageHeight, 0);
    KeUIResourceFont::Source source;
    source.m_fontName = options.count("fontname") ? options.at("fontname") : words[1];
    source.m_uPadding = padding;
    source.m_uEmSize = size;
    source.m_uLineHeight = lineHeight;
    for (size_t i = 0; i < cells.size(); ++i)
    {
        const Cell& cell = cells[i];
        const uint32_t px = places[i].first;
        const uint32_t py = places[i].second;
        for (uint32_t row = 0; row < cellHeight; ++row)
            std::copy_n(&cell.m_coverage[size_t(row) * cell.m_width], cell.m_width,
                        &coverage[size_t(py + row) * k_pageWidth + px]);
        // The rectangle covers the whole cell including its padding, which the font also stores as
        // m_uPadding. Texture coordinates are fractions of the page: a cell at x 128 has a left
        // edge of 0.25.
        KeUIResourceFont::Glyph glyph{};
        glyph.m_iCode = cell.m_code;
        glyph.m_uPage = 0;
        glyph.m_fULeft = float(px) / float(k_pageWidth);
        glyph.m_fVTop = float(py) / float(pageHeight);
        glyph.m_fURight = float(px + cell.m_width) / float(k_pageWidth);
        glyph.m_fVBottom = float(py + cellHeight) / float(pageHeight);
        glyph.m_uXLeft = px;
        glyph.m_uYTop = py;
        glyph.m_uXRight = px + cell.m_width;
        glyph.m_uYBottom = py + cellHeight;
        source.m_glyphs.push_back(glyph);
    }
    if (FT_HAS_KERNING(ft))
    {
        for (const Cell& first : cells)
        {
            // Tries every ordered pair, since A before V may kern differently from V before A. The
            // cost grows with the square of the glyph count: 95 glyphs make 9025 lookups.
            for (const Cell& second : cells)
            {
                FT_Vector delta{};
                if (FT_Get_Kerning(ft, first.m_glyphIndex, second.m_glyphIndex, FT_KERNING_DEFAULT, &delta) == 0 &&
                    (delta.x >> 6) != 0)
                    source.m_kerning.push_back({first.m_code, second.m_code, int(delta.x >> 6), 0});
            }
        }
    }

    // The page textures, then the font that points at them.
    const std::string base = pack + ".texture." + words[1];
    std::vector<uint8_t> texels(size_t(k_pageWidth) * pageHeight * 4);
    for (size_t i = 0; i < coverage.size(); ++i)
    {
        // Colour is white even where coverage is 0, so filtering at glyph edges blends no dark
        // colour in. With sepalpha the alpha is solid and the coverage goes to its own page below.
        texels[i * 4 + 0] = 255;
        texels[i * 4 + 1] = 255;
        texels[i * 4 + 2] = 255;
        texels[i * 4 + 3] = sepAlpha ? 255 : coverage[i];
    }
    source.m_pages.push_back(base + "_page0");
    if (!KeRenderTexture::WriteChunk(writer, source.m_pages[0].c_str(), k_pageWidth, pageHeight,
                                     KE_RENDER_TEXTURE_FORMAT_RGBA8, 1, 0, texels.data(), uint32_t(texels.size())))
    {
        outError = where + writer.GetError();
        return 0;
    }
    if (sepAlpha)
    {
        source.m_alphaPages.push_back(base + "_alpha0");
        if (!KeRenderTexture::WriteChunk(writer, source.m_alphaPages[0].c_str(), k_pageWidth, pageHeight,
                                         KE_RENDER_TEXTURE_FORMAT_L8, 1, 0, coverage.data(),
                                         uint32_t(coverage.size())))
        {
            outError = where + writer.GetError();
            return 0;
        }
    }
    std::string error;
    if (!KeUIResourceFont::WriteChunk(writer, name.c_str(), source, error))
    {
        outError = where + error;
        return 0;
    }
    return 1;
}
} // namespace KePackFont
