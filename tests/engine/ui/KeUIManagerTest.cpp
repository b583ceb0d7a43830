/*
 * Checks how the UI manager finds strings, textures and sounds by the hash of their name, and how
 * it opens and closes. The string and sound tests write table chunks into a resource writer,
 * register them as a pack, look entries up through the global g_pKeUIManager, and look again after
 * the pack is unregistered. Packs are locals of a test body while the managers are a fixture
 * member, so the packs are destroyed first. The lifetime test uses no fixture, as it opens and
 * closes the manager itself.
 */
#include "engine/ui/KeUIManager.h"

#include "engine/app/KeAudioGroup.h"
#include "engine/core/KeNameHash.h"
#include "engine/render/KeRenderTexture.h"
#include "engine/resource/KeResourceBinary.h"
#include "engine/ui/KeUIResourceAudio.h"
#include "engine/ui/KeUIResourceStringTable.h"
#include "tests/engine/app/KeAudioTestWav.h"
#include "tests/engine/ui/KeUITestSupport.h"

#include <gtest/gtest.h>

namespace
{
class KeUIManagerTest : public ::testing::Test
{
protected:
    static KeUIResourceStringTable::SourceEntry Entry(const char* id,
                                                      std::vector<std::pair<const char*, const char*>> texts)
    {
        KeUIResourceStringTable::SourceEntry entry;
        entry.m_id = id;
        for (const auto& text : texts)
            entry.m_texts.emplace_back(KeNameHash(text.first), KeUITestText(text.second));
        return entry;
    }

    // An ASSERT returns from this helper alone: the test body goes on after a failed write, so its
    // own checks must not assume that the chunk is there.
    static void WriteStrings(KeResourceChunkWriter& writer, const char* name,
                             const std::vector<KeUIResourceStringTable::SourceEntry>& entries)
    {
        std::string error;
        ASSERT_TRUE(KeUIResourceStringTable::WriteChunk(writer, name, entries, error)) << error;
    }

    std::string Text(unsigned int id) { return KeUITestNarrow(g_pKeUIManager->GetString(id)); }

    KeUITestManagers m_managers;
};

TEST_F(KeUIManagerTest, GetStringChoosesLanguageFallsBackAndLetsDynamicStringsShadow)
{
    KeResourceChunkWriter writer;
    WriteStrings(writer, "strings",
                 {Entry("hello", {{"en", "Hello"}, {"fr", "Bonjour"}, {"it", "Ciao"}}), Entry("empty", {}),
                  Entry("0x12345678", {{"de", "Hallo"}})});
    KeUITestPack pack(writer);
    ASSERT_TRUE(pack.Register()) << pack.GetError();

    struct Case
    {
        const char* language;
        unsigned int id;
        const char* expected;
    };
    // Texts are sorted by language hash, "it" lowest: the first text is Italian.
    const Case cases[] = {
        {"fr", KeNameHash("hello"), "Bonjour"}, {"en", KeNameHash("hello"), "Hello"},
        {"ru", KeNameHash("hello"), "Ciao"},    {nullptr, KeNameHash("hello"), "Ciao"},
        {"fr", KeNameHash("empty"), ""},        {"fr", KeNameHash("unknown"), ""},
        {"fr", 0x12345678u, "Hallo"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.expected);
        // Null selects language 0, which matches none of the stored texts, so it takes the same
        // fallback as "ru". The German-only entry answers French in the same way: its first text
        // is its sole one.
        g_pKeUIManager->SetCurrentLanguage(c.language ? KeNameHash(c.language) : 0);
        EXPECT_EQ(c.expected, Text(c.id));
    }

    g_pKeUIManager->SetCurrentLanguage(KeNameHash("en"));
    const std::vector<unsigned short> dynamic = KeUITestText("Dynamic");
    std::vector<unsigned short> terminated = dynamic;
    // AddDynamicString gets a bare pointer with no length, so the text needs a closing zero.
    terminated.push_back(0);
    // Nothing dynamic exists yet. Had the call made an entry, its source "empty" would turn the
    // lookup below into an empty string.
    g_pKeUIManager->ChangeDynamicString(KeNameHash("hello"), KeNameHash("empty"));
    EXPECT_EQ("Hello", Text(KeNameHash("hello"))) << "changing an absent dynamic string adds nothing";
    g_pKeUIManager->AddDynamicString(KeNameHash("hello"), terminated.data());
    EXPECT_EQ("Dynamic", Text(KeNameHash("hello")));
    g_pKeUIManager->ChangeDynamicString(KeNameHash("hello"), KeNameHash("hello"));
    EXPECT_EQ("Dynamic", Text(KeNameHash("hello"))) << "a dynamic string may be its own source";

    pack.Unregister();
    // No dynamic string covers this id, so an empty result means that the table's entry itself is
    // gone; "hello" could not show that.
    EXPECT_EQ("", Text(0x12345678u));
}

TEST_F(KeUIManagerTest, LaterStringTableWinsAndRemovalGoesByHash)
{
    KeResourceChunkWriter first;
    WriteStrings(first, "first", {Entry("title", {{"en", "First"}})});
    KeResourceChunkWriter second;
    WriteStrings(second, "second", {Entry("title", {{"en", "Second"}})});
    KeUITestPack a(first);
    KeUITestPack b(second);
    ASSERT_TRUE(a.Register());
    ASSERT_TRUE(b.Register());
    EXPECT_EQ("Second", Text(KeNameHash("title")));
    // The first pack stays registered here. Both tables share the hash of "title", so taking it
    // out for the second leaves nothing for the first, and "First" does not come back.
    b.Unregister();
    EXPECT_EQ("", Text(KeNameHash("title"))) << "removal by hash also drops the first table's entry";
}

// The code is lowered and cut to two letters: "RU" gives "ru" and "fr_FR.UTF-8" gives "fr". Null,
// a code under two letters such as "C", or one with a non-letter such as "1x" falls back to
// English.
TEST_F(KeUIManagerTest, LanguageHashComesFromTheFirstTwoLettersOfTheCode)
{
    struct Case
    {
        const char* code;
        const char* language;
    };
    const Case cases[] = {{"fr_FR.UTF-8", "fr"}, {"pt-BR", "pt"}, {"RU", "ru"}, {"en", "en"},
                          {"C", "en"},           {"", "en"},      {nullptr, "en"}, {"1x", "en"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.code ? c.code : "(null)");
        EXPECT_EQ(KeNameHash(c.language), KeUIManager::LanguageHashFromCode(c.code));
    }
}

// A dynamic texture is either a reference to a texture name or a texture itself, chosen by
// overload. A reference is resolved at lookup: id 100 finds nothing, then the icon once it is
// added, then nothing again after its removal.
TEST_F(KeUIManagerTest, DynamicTexturesShadowAndFollowTheirReference)
{
    KeUIManager& ui = *g_pKeUIManager;
    const unsigned int hash = KeNameHash("icon");
    KeCoreRefPtr<KeRenderTexture> texture(KeCoreAllocator::New<KeRenderTexture>());
    ui.AddDynamicTexture(100u, hash);
    EXPECT_EQ(nullptr, ui.GetTexture(100u)) << "a reference to an unregistered name finds nothing";
    ui.AddTexture(hash, texture, KeCoreRefPtr<KeRenderTexture>());
    ASSERT_NE(nullptr, ui.GetTexture(hash));
    EXPECT_EQ(ui.GetTexture(hash), ui.GetTexture(100u));
    ui.RemoveTexture(hash);
    EXPECT_EQ(nullptr, ui.GetTexture(100u));

    // A dynamic id equal to a texture name hides that texture; adding under the
    // name is then ignored.
    ui.AddDynamicTexture(hash, texture);
    KeUIManager::TextureEntry* dynamic = ui.GetTexture(hash);
    ASSERT_NE(nullptr, dynamic);
    EXPECT_EQ(0u, dynamic->m_uResident);
    ui.AddTexture(hash, KeCoreRefPtr<KeRenderTexture>(KeCoreAllocator::New<KeRenderTexture>()),
                  KeCoreRefPtr<KeRenderTexture>());
    EXPECT_EQ(dynamic, ui.GetTexture(hash));
    ui.RemoveDynamicTexture(hash);
    ui.RemoveDynamicTexture(100u);
    // With both dynamic entries gone, null shows that the ignored AddTexture left nothing waiting
    // underneath.
    EXPECT_EQ(nullptr, ui.GetTexture(hash));
}

class KeUIManagerAudioTest : public KeUIManagerTest
{
protected:
    void WriteSounds(KeResourceChunkWriter& writer, const std::vector<KeUIResourceAudio::SourceSound>& sounds)
    {
        std::string error;
        ASSERT_TRUE(KeUIResourceAudio::WriteChunk(writer, "sounds", sounds, error)) << error;
    }
    void WriteWav(KeResourceChunkWriter& writer, const char* name)
    {
        KeAudioTestWav wav;
        wav.Fmt(1, 22050, 16).Data16(64, 0);
        ASSERT_TRUE(KeResourceBinary::WriteChunk(writer, name, wav.Data(), wav.Size()));
    }
};

TEST_F(KeUIManagerAudioTest, VoicesPlayInTurnAndMissingWavIsSilent)
{
    KeResourceChunkWriter writer;
    WriteWav(writer, "pack.binary.click.wav");
    // The numbers are voice counts. The capitals in "PACK" still lead to the same WAV, so the name
    // lookup ignores case.
    WriteSounds(writer, {{"three", "pack.binary.click.wav", 3}, {"one", "PACK.binary.click.wav", 1},
                         {"missing", "pack.binary.nothing.wav", 2}});
    KeUITestPack pack(writer);
    ASSERT_TRUE(pack.Register()) << pack.GetError();
    KeUIManager& ui = *g_pKeUIManager;

    struct Case
    {
        const char* sound;
        std::vector<unsigned int> streams;
    };
    // The voice index steps on before it is read back: with three voices it goes from 0 to 1, 2
    // and then 3, which wraps to 0. With a single voice it stays 0.
    const Case cases[] = {{"three", {1, 2, 0, 1, 2, 0}}, {"one", {0, 0, 0}}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.sound);
        KeAudioGroup* group = ui.GetAudio(KeNameHash(c.sound));
        ASSERT_NE(nullptr, group);
        for (unsigned int expected : c.streams)
        {
            ui.TriggerAudio(KeNameHash(c.sound), 1.0f);
            EXPECT_EQ(expected, group->GetLastIndex());
        }
    }
    EXPECT_EQ(nullptr, ui.GetAudio(KeNameHash("missing")));
    ui.TriggerAudio(KeNameHash("missing"), 1.0f);
    pack.Unregister();
    EXPECT_EQ(nullptr, ui.GetAudio(KeNameHash("three")));
}

TEST_F(KeUIManagerAudioTest, SoundGoesAwayWhenItsWavUnregistersFirst)
{
    KeResourceChunkWriter wavWriter;
    WriteWav(wavWriter, "wavs.binary.click.wav");
    KeResourceChunkWriter soundWriter;
    soundWriter.AllowExternalReference(KeNameHash("wavs.binary.click.wav"));
    WriteSounds(soundWriter, {{"click", "wavs.binary.click.wav", 2}});
    KeUITestPack wavs(wavWriter);
    KeUITestPack sounds(soundWriter);
    ASSERT_TRUE(wavs.Register());
    ASSERT_TRUE(sounds.Register());
    ASSERT_NE(nullptr, g_pKeUIManager->GetAudio(KeNameHash("click")));
    // The sound's own pack is still registered; losing the data it plays is enough to drop the
    // group, and the trigger afterwards must cope with that.
    wavs.Unregister();
    EXPECT_EQ(nullptr, g_pKeUIManager->GetAudio(KeNameHash("click")));
    g_pKeUIManager->TriggerAudio(KeNameHash("click"), 1.0f);
}

TEST(KeUIManagerLifetimeTest, OpenTwiceKeepsTheFirstAndCloseTwiceIsHarmless)
{
    KeUIManager::Open();
    // Taken between the two opens, so that the address shows the second one built no replacement.
    KeUIManager* first = g_pKeUIManager;
    KeUIManager::Open();
    EXPECT_EQ(first, g_pKeUIManager);
    KeUIManager::Close();
    KeUIManager::Close();
    EXPECT_EQ(nullptr, g_pKeUIManager);
}
} // namespace
