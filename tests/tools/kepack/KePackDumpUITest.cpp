/*
 * Checks the text listing of packs in two ways. Listing captures what Dump writes for a built pack
 * file, and the first test searches that capture for sample lines. The second test builds a string
 * table in memory with the chunk writer, corrupts its entry count and passes the bytes to
 * DumpBytes, so the failing path needs no pack file.
 */
#include "tools/kepack/KePackDump.h"

#include "engine/resource/KeResourceChunkWriter.h"
#include "engine/ui/KeUIResourceStringTable.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
std::string Listing(const std::string& path, uint32_t& outResult, std::string& outError)
{
    char* text = nullptr;
    size_t length = 0;
    FILE* out = open_memstream(&text, &length);
    outResult = KePackDump::Dump(path, out, outError);
    // Closing the stream flushes it and settles text and length, so both are read after this call;
    // the buffer then belongs to the caller and goes back through free.
    std::fclose(out);
    std::string listing(text, length);
    std::free(text);
    return listing;
}

// The built fonts and demonstration packs list every kind of UI chunk with
// what it holds: texts per language (escaped), font metrics and pages, the
// click sound, texture rectangles (named or by hash) and layout trees.
TEST(KePackDumpUITest, ListsStringTablesFontsSoundsTextureTablesAndLayouts)
{
    struct Case
    {
        const char* pack;
        const char* line;
    };
    // Leading newlines and spaces in a pattern pin the nesting depth: the template line sits six
    // spaces in, the image line eight.
    const Case cases[] = {
        {"database/fonts", "stringtable \"fonts.stringtable.strings\": "},
        {"database/fonts", "\"ui_ok\" (0xe1d25cda): "},
        {"database/fonts", "\"ОК\""},
        {"database/fonts", "\"First line\\nSecond line\""},
        {"database/fonts", "0xf5f84854 (0xf5f84854): "},
        {"database/fonts", "font \"fonts.font.ui24\": face \"ui24\", em 24"},
        {"database/fonts", "page 0: \"fonts.texture.ui40_page0\" alpha \"fonts.texture.ui40_alpha0\""},
        {"database/fonts", "0xa9a2d6eb (0xa9a2d6eb): wav \"fonts.binary.click.wav\", 3 voices"},
        {"uidemo/uidemo", "\"gradient_half\": texture \"uidemo.texture.gradient\" alpha none, 32 x 64, u 0 to 0.5"},
        {"uidemo/uidemo", "0xdfcec764: texture \"uidemo.texture.bar\""},
        {"uidemo/uidemo", "layout \"uidemo.layout.controls\""},
        {"uidemo/uidemo", "\n      template \"included\": "},
        {"uidemo/uidemo", "layout=uidemo.layout.panel"},
        {"uidemo/uidemo", "\n        image \"tabone\": pos 20,70 size 160,80 texture \"icon\""},
    };
    for (const Case& c : cases)
    {
        uint32_t result = 0;
        std::string error;
        const std::string listing =
            Listing(std::string(KE_TEST_BUILD_DIR) + "/data/" + c.pack + ".res", result, error);
        EXPECT_EQ(1u, result) << c.pack << ": " << error;
        EXPECT_NE(std::string::npos, listing.find(c.line)) << c.pack << " lacks " << c.line;
    }
}

// A string table whose entry count runs past its chunk is refused by the UI's
// own check before the listing reads any entry.
TEST(KePackDumpUITest, StringTableWithEntriesOutsideItsChunkIsRefused)
{
    KeResourceChunkWriter writer;
    std::string error;
    KeUIResourceStringTable::SourceEntry entry;
    entry.m_id = "caption";
    entry.m_texts.push_back({0x74fce6f6u, {'O', 'K'}});
    ASSERT_EQ(1u, KeUIResourceStringTable::WriteChunk(writer, "dump.stringtable.bad", {entry}, error)) << error;
    std::vector<uint8_t> cpu = writer.GetCpu();
    // The chunk header takes the first 32 bytes, so the field is found at 32 plus its offset in
    // the structure.
    const uint32_t countAt = 32 + offsetof(KeUIResourceStringTable, m_uEntryCount);
    uint32_t count = 0;
    std::memcpy(&count, cpu.data() + countAt, 4);
    // Reading back 1, the number of entries written above, confirms that the offset hits the count
    // before it is overwritten.
    ASSERT_EQ(1u, count);
    count = 0x10000;
    std::memcpy(cpu.data() + countAt, &count, 4);

    FILE* sink = std::tmpfile();
    // Emptied so that the text checked at the end can come from DumpBytes alone.
    error.clear();
    EXPECT_EQ(0u, KePackDump::DumpBytes("bad", cpu.data(), uint32_t(cpu.size()), nullptr, 0, sink, error));
    std::fclose(sink);
    EXPECT_FALSE(error.empty());
}
}  // namespace
