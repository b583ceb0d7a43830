/*
 * Registers small chunks whose bytes were altered in memory and checks what the UI manager holds
 * afterwards. The writer functions build valid string table, layout and font chunks, a patch
 * overwrites a few payload or relocation fields, and KeUITestPack hands the result to the resource
 * database. Structural damage must make the whole registration fail and leave earlier content
 * untouched, while a texture slot that is not a texture only loses its texture. Unpatched chunks
 * are registered too, so a refusal can be traced to the patch.
 */
#include "engine/core/KeNameHash.h"
#include "engine/ui/KeUIManager.h"
#include "engine/ui/KeUIResourceFont.h"
#include "engine/ui/KeUIResourceLayout.h"
#include "engine/ui/KeUIResourceStringTable.h"
#include "engine/ui/KeUIResourceTextureTable.h"
#include "engine/render/KeRenderTexture.h"
#include "engine/resource/KeResourceChunkHeader.h"
#include "tests/engine/ui/KeUITestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
// Payload fields are patched before registration, while pointers still hold
// payload offsets: the payload of a pack's first chunk starts at byte 32.
constexpr uint32_t k_payload = 32;

// Offsets count from the start of the payload, the same base the stored pointer fields use before
// registration, so a value read here can be passed straight back in as the next offset. This holds
// for the first chunk of a pack only.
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

// Two languages are the least that lets a patch swap them or make them equal. The id is the same
// "caption" that the test looks up after each refusal.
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

// Three levels are needed: the child must have a child array of its own, with a count of one, for
// a patch to bend that array back to the root or to the child itself. The property on the root
// gives the property count case a node that really has properties.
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

// Two glyphs and two kerning pairs give the ordering and duplicate cases neighbours to compare.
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

// One way to damage a chunk: the trace label, the function that writes a fresh valid chunk, and
// the change made to its bytes. Building anew for each case keeps the patches from adding up.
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
// The child array pointer sits at 0xB8 within a node, and its first element is the child, so the
// value read is the child's own offset.
uint32_t Child(const uint8_t* cpu) { return ReadU32(cpu, Root(cpu) + 0xB8); }

TEST(KeUIResourceValidateTest, CorruptChunksAreRefusedAndRegisterNothing)
{
    KeUITestManagers managers;
    // A table registered before stays as it was.
    KeUITestPack good(StringTableWriter());
    ASSERT_TRUE(good.Register());
    // French is chosen so that the lookup after each case must give "Va".
    g_pKeUIManager->SetCurrentLanguage(KeNameHash("fr"));
    const unsigned int layoutCount = g_pKeUIManager->GetLayoutCount();

    const Corruption cases[] = {
        {"entry count past the chunk", &StringTableWriter, [](uint8_t* cpu) { WriteU32(cpu, 0x28, 1000000); }},
        {"entries pointer past the chunk", &StringTableWriter, [](uint8_t* cpu) { WriteU32(cpu, 0x20, 0x7FFFFF00); }},
        {"language count past the chunk", &StringTableWriter,
         [](uint8_t* cpu) { WriteU32(cpu, FirstEntry(cpu) + 0x28, 0xFFFFFFFFu); }},
        {"languages out of order", &StringTableWriter,
         [](uint8_t* cpu) {
             // The languages are an array of 4-byte hashes. Swapping the two breaks whichever
             // order the writer stored, so the case does not depend on which hash is larger.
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
             // Both texts are two units long, so a length of 5 is wrong whichever language comes
             // first.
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
             // A pair takes 16 bytes, with its two codes first. Writing A, B into the second
             // record repeats the first one.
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
        // The writers drop their error text, so an empty buffer here is the sign that a chunk was
        // not written and there would be nothing to patch.
        ASSERT_GT(writer.GetCpu().size(), 0u);
        KeUITestPack pack(writer);
        c.patch(pack.GetCpu());
        EXPECT_FALSE(pack.Register());
        // The string table cases carry this same id, so the lookup would show a refused chunk that
        // had replaced or removed the entry of the good pack.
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
// A texture slot is a texture only when the relocation table resolved it as
// one; a slot turned into a local address (here one byte into the payload, so
// misaligned) must never be taken for a texture object.
TEST(KeUIResourceValidateTest, TextureSlotsNotResolvedToATextureAreDropped)
{
    KeUITestManagers managers;
    KeResourceDatabase& database = g_pKeResourceManager->GetDatabase();
    const uint32_t textureType = KeNameHash(KeRenderTexture::k_TypeName);
    // Texture chunks register by name only; the renderer is not needed here.
    database.AddRegisterHandler(textureType, [](void*, uint32_t, void*, uint32_t, void*) {}, 0, 1);

    // Each pack: a texture chunk, then the chunk under test referring to it.
    auto build = [](bool font) {
        // The texture is 2 x 2 at four bytes a pixel, which is the 16 bytes of texels.
        KeResourceChunkWriter writer;
        const uint8_t texels[16] = {};
        KeRenderTexture::WriteChunk(writer, "slots.texture.page", 2, 2, KE_RENDER_TEXTURE_FORMAT_RGBA8, 1, 0, texels,
                                    sizeof(texels));
        std::string error;
        if (font)
        {
            KeUIResourceFont::Source source;
            source.m_fontName = "slotfont";
            source.m_glyphs.push_back({'A', 0, 0, 0, 0.5f, 0.5f, 0, 0, 10, 12});
            source.m_pages = {"slots.texture.page"};
            source.m_uLineHeight = 12;
            EXPECT_TRUE(KeUIResourceFont::WriteChunk(writer, "slots.font.f", source, error)) << error;
        }
        else
        {
            KeUIResourceTextureTable::SourceEntry entry;
            entry.m_name = "slotentry";
            entry.m_texture = "slots.texture.page";
            EXPECT_TRUE(KeUIResourceTextureTable::WriteChunk(writer, "slots.texturetable.t", {entry}, error)) << error;
        }
        return writer;
    };
    // Turns the second chunk's texture references into local addresses.
    auto localise = [](uint8_t* cpu) {
        // Each m_next is the distance from a header to the next one. The texture chunk is followed
        // by its relocation block, so two steps reach the chunk under test and a third reaches
        // that chunk's relocations.
        KeResourceChunkHeader h;
        std::memcpy(&h, cpu, sizeof(h));
        KeResourceChunkHeader r;
        std::memcpy(&r, cpu + h.m_next, sizeof(r));
        uint8_t* chunk = cpu + h.m_next + r.m_next;
        std::memcpy(&h, chunk, sizeof(h));
        uint8_t* relocs = chunk + h.m_next + sizeof(h);
        // The table is a count followed by 8-byte pairs of slot offset and kind: pair 0 lies at
        // bytes 4 and 8, pair 1 at 12 and 16.
        uint32_t count;
        std::memcpy(&count, relocs, 4);
        uint32_t changed = 0;
        for (uint32_t i = 0; i < count; ++i)
        {
            uint32_t slot;
            uint32_t kind;
            std::memcpy(&slot, relocs + 4 + i * 8, 4);
            std::memcpy(&kind, relocs + 8 + i * 8, 4);
            // Other relocations must stay intact, or the chunk would fail for a reason this test
            // is not about.
            if (kind != KeNameHash(KeRenderTexture::k_TypeName))
                continue;
            kind = KeResourceChunkFormat::k_RelocLocal;
            std::memcpy(relocs + 8 + i * 8, &kind, 4);
            // The slot is 8 bytes wide because it holds a pointer after relocation, so the whole
            // of it is overwritten.
            const uint64_t one = 1;
            std::memcpy(chunk + sizeof(h) + slot, &one, 8);
            ++changed;
        }
        // The caller requires a count above zero; otherwise the test could run on a pack that was
        // never changed.
        return changed;
    };
    // Address 1 stands for a font that was not found. It keeps that failure apart from null, which
    // means that the font is there but its page was dropped. The pointer is only compared, never
    // followed. The table entry lookup below uses the same marker.
    auto fontPage = [] {
        const KeUIResourceFont* font = g_pKeUIManager->GetFont(KeNameHash("slotfont"));
        return font ? font->m_ppPages[0] : reinterpret_cast<KeRenderTexture*>(1);
    };
    auto entryTexture = [] {
        KeUIManager::TextureEntry* entry = g_pKeUIManager->GetTexture(KeNameHash("slotentry"));
        return entry ? entry->m_texture.Get() : reinterpret_cast<KeRenderTexture*>(1);
    };

    for (bool font : {true, false})
    {
        SCOPED_TRACE(font ? "font page" : "texture table entry");
        {
            // The inner block ends this pack's life, and so unregisters it, before the patched
            // pack brings in the same names. A texture left over from the sound pack could
            // otherwise hide the result.
            KeUITestPack sound(build(font));
            ASSERT_TRUE(sound.Register()) << sound.GetError();
            KeRenderTexture* texture = font ? fontPage() : entryTexture();
            EXPECT_NE(nullptr, texture) << "a resolved texture is kept";
            EXPECT_NE(reinterpret_cast<KeRenderTexture*>(1), texture);
        }
        KeUITestPack patched(build(font));
        ASSERT_GT(localise(patched.GetCpu()), 0u);
        // Registration has to succeed here: a bad texture slot costs the texture, not the font or
        // table that refers to it.
        ASSERT_TRUE(patched.Register()) << patched.GetError();
        EXPECT_EQ(nullptr, font ? fontPage() : entryTexture());
    }
}
} // namespace
