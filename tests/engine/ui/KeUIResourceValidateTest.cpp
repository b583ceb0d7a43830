#include "engine/core/KeNameHash.h"
#include "engine/ui/KeUIManager.h"
#include "engine/ui/KeUIResourceFont.h"
#include "engine/ui/KeUIResourceLayout.h"
#include "engine/ui/KeUIResourceStringTable.h"
#include "tests/engine/ui/KeUITestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
// Payload fields are patched before registration, while pointers still hold
// payload offsets: the payload of a pack's first chunk starts at byte 32.
constexpr uint32_t k_payload = 32;

uint32_t ReadU32(const uint8_t* cpu, uint32_t offset)
{
    uint32_t value;
    std::memcpy(&value, cpu + k_payload + offset, 4);
    return value;
}

void WriteU32(uint8_t* cpu, uint32_t offset, uint32_t value)
{
    std::memcpy(cpu + k_payload + offset, &value, 4);
}

KeResourceChunkWriter StringTableWriter()
{
    KeUIResourceStringTable::SourceEntry entry;
    entry.m_id = "caption";
    entry.m_texts.emplace_back(KeNameHash("en"), KeUITestText("Go"));
    entry.m_texts.emplace_back(KeNameHash("fr"), KeUITestText("Va"));
    KeResourceChunkWriter writer;
    std::string error;
    KeUIResourceStringTable::WriteChunk(writer, "bad.stringtable.t", {entry}, error);
    return writer;
}

KeResourceChunkWriter LayoutWriter()
{
    KeUIResourceLayout::SourceNode root;
    root.m_name = "root";
    root.m_type = "canvas";
    root.m_properties.emplace_back("num_verts", "100");
    KeUIResourceLayout::SourceNode child;
    child.m_name = "child";
    child.m_type = "image";
    KeUIResourceLayout::SourceNode grandchild;
    grandchild.m_type = "text";
    child.m_children.push_back(grandchild);
    root.m_children.push_back(child);
    KeResourceChunkWriter writer;
    std::string error;
    KeUIResourceLayout::WriteChunk(writer, "bad.layout.l", root, error);
    return writer;
}

KeResourceChunkWriter FontWriter()
{
    KeUIResourceFont::Source source;
    source.m_fontName = "testfont";
    source.m_glyphs.push_back({'A', 0, 0, 0, 0.5f, 0.5f, 0, 0, 10, 12});
    source.m_glyphs.push_back({'B', 0, 0.5f, 0, 1, 0.5f, 0, 0, 10, 12});
    source.m_kerning.push_back({'A', 'B', -1, 0});
    source.m_kerning.push_back({'B', 'A', -2, 0});
    source.m_uLineHeight = 12;
    KeResourceChunkWriter writer;
    std::string error;
    KeUIResourceFont::WriteChunk(writer, "bad.font.f", source, error);
    return writer;
}

struct Corruption
{
    const char* what;
    KeResourceChunkWriter (*build)();
    std::function<void(uint8_t*)> patch;
};

// The string table's first entry, its layout node children and font arrays,
// found through the offsets the writer stored.
uint32_t FirstEntry(const uint8_t* cpu) { return ReadU32(cpu, 0x20); }
uint32_t Root(const uint8_t* cpu) { return ReadU32(cpu, 0x20); }
uint32_t Child(const uint8_t* cpu) { return ReadU32(cpu, Root(cpu) + 0xB8); }

TEST(KeUIResourceValidateTest, CorruptChunksAreRefusedAndRegisterNothing)
{
    KeUITestManagers managers;
    // A table registered before stays as it was.
    KeUITestPack good(StringTableWriter());
    ASSERT_TRUE(good.Register());
    g_pKeUIManager->SetCurrentLanguage(KeNameHash("fr"));
    const unsigned int layoutCount = g_pKeUIManager->GetLayoutCount();

    const Corruption cases[] = {
        {"entry count past the chunk", &StringTableWriter, [](uint8_t* cpu) { WriteU32(cpu, 0x28, 1000000); }},
        {"entries pointer past the chunk", &StringTableWriter, [](uint8_t* cpu) { WriteU32(cpu, 0x20, 0x7FFFFF00); }},
        {"language count past the chunk", &StringTableWriter,
         [](uint8_t* cpu) { WriteU32(cpu, FirstEntry(cpu) + 0x28, 0xFFFFFFFFu); }},
        {"languages out of order", &StringTableWriter,
         [](uint8_t* cpu) {
             const uint32_t languages = ReadU32(cpu, FirstEntry(cpu) + 0x18);
             const uint32_t a = ReadU32(cpu, languages);
             WriteU32(cpu, languages, ReadU32(cpu, languages + 4));
             WriteU32(cpu, languages + 4, a);
         }},
        {"duplicate language", &StringTableWriter,
         [](uint8_t* cpu) {
             const uint32_t languages = ReadU32(cpu, FirstEntry(cpu) + 0x18);
             WriteU32(cpu, languages + 4, ReadU32(cpu, languages));
         }},
        {"text length past its terminator", &StringTableWriter,
         [](uint8_t* cpu) {
             const uint32_t texts = ReadU32(cpu, FirstEntry(cpu) + 0x20);
             WriteU32(cpu, texts + 12, 5);
         }},
        {"id text claims to be owned", &StringTableWriter,
         [](uint8_t* cpu) { WriteU32(cpu, FirstEntry(cpu) + 16, 8); }},
        {"id length runs off the chunk", &StringTableWriter,
         [](uint8_t* cpu) { WriteU32(cpu, FirstEntry(cpu) + 12, 0x10000000); }},
        {"child array loops back to the root", &LayoutWriter,
         [](uint8_t* cpu) { WriteU32(cpu, Child(cpu) + 0xB8, Root(cpu)); }},
        {"child array points at its own node", &LayoutWriter,
         [](uint8_t* cpu) { WriteU32(cpu, Child(cpu) + 0xB8, Child(cpu)); }},
        {"child count past the chunk", &LayoutWriter, [](uint8_t* cpu) { WriteU32(cpu, Root(cpu) + 0xC0, 5000); }},
        {"property count past the chunk", &LayoutWriter,
         [](uint8_t* cpu) { WriteU32(cpu, Root(cpu) + 0xB4, 70000); }},
        {"layout reference count not in place", &LayoutWriter, [](uint8_t* cpu) { WriteU32(cpu, 0, 1); }},
        {"glyph codes out of order", &FontWriter,
         [](uint8_t* cpu) { WriteU32(cpu, ReadU32(cpu, 0x38), 'C'); }},
        {"duplicate kerning pair", &FontWriter,
         [](uint8_t* cpu) {
             const uint32_t kerning = ReadU32(cpu, 0x40);
             WriteU32(cpu, kerning + 16, 'A');
             WriteU32(cpu, kerning + 20, 'B');
         }},
        {"glyph count past the chunk", &FontWriter, [](uint8_t* cpu) { WriteU32(cpu, 0x58, 0x01000000); }},
    };
    for (const Corruption& c : cases)
    {
        SCOPED_TRACE(c.what);
        KeResourceChunkWriter writer = c.build();
        ASSERT_GT(writer.GetCpu().size(), 0u);
        KeUITestPack pack(writer);
        c.patch(pack.GetCpu());
        EXPECT_FALSE(pack.Register());
        EXPECT_EQ("Va", KeUITestNarrow(g_pKeUIManager->GetString(KeNameHash("caption"))));
        EXPECT_EQ(layoutCount, g_pKeUIManager->GetLayoutCount());
        EXPECT_EQ(nullptr, g_pKeUIManager->GetFont(KeNameHash("testfont")));
    }

    // The unpatched chunks are sound.
    for (KeResourceChunkWriter (*build)() : {&LayoutWriter, &FontWriter})
    {
        KeUITestPack pack(build());
        EXPECT_TRUE(pack.Register()) << pack.GetError();
    }
}
} // namespace
