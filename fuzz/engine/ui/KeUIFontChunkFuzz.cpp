// Font chunks: glyph and kerning arrays, their order, and page arrays.
#include "engine/ui/KeUIResourceFont.h"
#include "fuzz/engine/ui/KeUIFuzzDriver.h"

// Seeds the shared driver with a one-page font. When the patched pack loads, the driver looks up
// "fuzzfont" and lays out a short justified text with it.
void KeUIFuzz::WriteSoundPack(KeResourceChunkWriter& writer)
{
    KeUIResourceFont::Source source;
    source.m_fontName = "fuzzfont";
    // Ascending codes that cover each character of the driver's text except its newline.
    for (int code : {32, 46, 65, 86, 97, 98, 0x416})
        source.m_glyphs.push_back({code, 0, 0.0f, 0.0f, 0.1f, 0.1f, 0, 0, 9, 14});
    source.m_kerning = {{65, 86, -2, 0}, {86, 65, -2, 0}};
    source.m_pages = {"fuzz.texture.page"};
    source.m_uPadding = 1;
    source.m_uEmSize = 12;
    source.m_uLineHeight = 12;
    // The page texture is only named here, never written to the pack.
    writer.AllowExternalReference(KeNameHash("fuzz.texture.page"));
    std::string error;
    KeUIResourceFont::WriteChunk(writer, "fuzz.font.f", source, error);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return KeUIFuzz::Run(data, size);
}
