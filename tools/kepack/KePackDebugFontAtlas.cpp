// kepack_debugfont: renders the debug text's atlas at build time.
//   kepack_debugfont FONT.ttf OUT.cpp   writes g_TextTextureData (256 x 256 BGRA) as C++ source
//   kepack_debugfont --help
// Each printable code 32 to 126 gets its cell (column (c - 32) mod 16, row
// (c - 32) div 16): a white glyph whose alpha is FreeType's coverage, its ink
// starting at the cell's left edge, no wider than its advance less one pixel
// and inside the 10-pixel line, so neighbouring glyphs and lines never touch.
// A separate program from kepack because the renderer compiles its output and
// kepack links the renderer. Exit status 0 on success, 1 on an error.
#include "engine/render/KeRenderDebugTextFont.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// 9-pixel em: DejaVu Sans' capitals and ascenders reach 7 pixels above the
// baseline and its descenders 2 below, which is the 10-pixel line.
constexpr uint32_t k_pixelSize = 9;
constexpr int k_baselineRow = 7;

class Face
{
public:
    ~Face()
    {
        if (m_face)
            FT_Done_Face(m_face);
        if (m_library)
            FT_Done_FreeType(m_library);
    }
    bool Open(const char* path)
    {
        return FT_Init_FreeType(&m_library) == 0 && FT_New_Face(m_library, path, 0, &m_face) == 0 &&
               FT_Set_Pixel_Sizes(m_face, 0, k_pixelSize) == 0;
    }
    FT_Face Get() const { return m_face; }

private:
    FT_Library m_library = nullptr;
    FT_Face m_face = nullptr;
};

// Renders code narrowed horizontally by scale (16.16). Returns false when the
// font has no glyph for it.
bool Render(FT_Face face, int code, FT_Fixed scale)
{
    FT_Matrix matrix = {scale, 0, 0, 0x10000};
    FT_Set_Transform(face, &matrix, nullptr);
    const FT_UInt index = FT_Get_Char_Index(face, FT_ULong(code));
    return index != 0 && FT_Load_Glyph(face, index, FT_LOAD_RENDER) == 0;
}

// Leftmost and one past the rightmost column holding ink.
void InkColumns(const FT_Bitmap& bitmap, uint32_t& outFirst, uint32_t& outEnd)
{
    outFirst = bitmap.width;
    outEnd = 0;
    for (uint32_t row = 0; row < bitmap.rows; ++row)
        for (uint32_t column = 0; column < bitmap.width; ++column)
            if (bitmap.buffer[row * uint32_t(bitmap.pitch < 0 ? -bitmap.pitch : bitmap.pitch) + column])
            {
                outFirst = column < outFirst ? column : outFirst;
                outEnd = column + 1 > outEnd ? column + 1 : outEnd;
            }
}

bool DrawGlyph(FT_Face face, int code, std::vector<uint8_t>& atlas, std::string& outError)
{
    using namespace KeRenderDebugTextFont;
    const uint32_t advance = k_cellSize - KeRenderDebugTextFont::GetGap(code);
    const uint32_t room = advance > 1 ? advance - 1 : 1;
    FT_Fixed scale = 0x10000;
    uint32_t first = 0;
    uint32_t end = 0;
    // Narrow the glyph until its ink fits its advance (rounding may need a second try).
    for (int attempt = 0; attempt < 8; ++attempt)
    {
        if (!Render(face, code, scale))
        {
            outError = "no glyph for code " + std::to_string(code);
            return false;
        }
        InkColumns(face->glyph->bitmap, first, end);
        if (end <= first || end - first <= room)
            break;
        scale = FT_Fixed(double(scale) * double(room) / double(end - first) - 256.0);
    }
    const FT_Bitmap& bitmap = face->glyph->bitmap;
    const uint32_t pitch = uint32_t(bitmap.pitch < 0 ? -bitmap.pitch : bitmap.pitch);
    const uint32_t cell = uint32_t(code) - k_firstCode;
    const uint32_t cellX = (cell % 16) * k_cellSize;
    const uint32_t cellY = (cell / 16) * k_cellSize;
    for (uint32_t row = 0; row < bitmap.rows; ++row)
    {
        const int y = k_baselineRow - face->glyph->bitmap_top + int(row);
        if (y < 0 || y >= int(k_lineHeight))
            continue;
        for (uint32_t column = first; column < end && column - first < room; ++column)
        {
            const uint8_t coverage = bitmap.buffer[row * pitch + column];
            uint8_t* pixel = &atlas[((cellY + uint32_t(y)) * k_atlasSize + cellX + column - first) * 4];
            pixel[3] = coverage > pixel[3] ? coverage : pixel[3];
        }
    }
    return true;
}

bool WriteSource(const char* fontPath, const char* outPath, std::string& outError)
{
    using namespace KeRenderDebugTextFont;
    Face face;
    if (!face.Open(fontPath))
    {
        outError = std::string(fontPath) + ":0: cannot open the font";
        return false;
    }
    // White everywhere, so linear filtering fades the edges' alpha without darkening them.
    std::vector<uint8_t> atlas(k_atlasBytes, 0);
    for (uint32_t i = 0; i < k_atlasBytes; i += 4)
        atlas[i] = atlas[i + 1] = atlas[i + 2] = 0xFF;
    for (int code = int(k_firstCode) + 1; code <= int(k_lastCode); ++code)
        if (!DrawGlyph(face.Get(), code, atlas, outError))
        {
            outError = std::string(fontPath) + ":0: " + outError;
            return false;
        }

    std::ostringstream out;
    out << "// Generated at build time by kepack_debugfont from " << fontPath << ".\n"
        << "#include \"engine/render/KeRenderDebugTextData.h\"\n\n"
        << "const uint8_t g_TextTextureData[" << k_atlasBytes << "] = {";
    for (uint32_t i = 0; i < k_atlasBytes; ++i)
    {
        if (i % 32 == 0)
            out << "\n";
        out << unsigned(atlas[i]) << ',';
    }
    out << "\n};\n";
    std::ofstream file(outPath, std::ios::binary);
    file << out.str();
    if (!file)
    {
        outError = std::string(outPath) + ":0: cannot write";
        return false;
    }
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0))
    {
        std::printf("usage: kepack_debugfont FONT.ttf OUT.cpp\n"
                    "  renders the debug text atlas (256 x 256 BGRA, codes 32 to 126) as C++ source\n");
        return 0;
    }
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: kepack_debugfont FONT.ttf OUT.cpp (or --help)\n");
        return 1;
    }
    std::string error;
    if (!WriteSource(argv[1], argv[2], error))
    {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    return 0;
}
