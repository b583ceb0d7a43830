#include "engine/core/KeNameHash.h"
#include "engine/ui/KeUIManager.h"
#include "game/savedata/GameSaveDataServices.h"
#include "tests/engine/ui/KeUITestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace
{
std::vector<uint8_t> ReadBuilt(const std::string& relative)
{
    std::ifstream in(std::string(KE_TEST_BUILD_DIR) + "/data/" + relative, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
}  // namespace

// The online services' words and the ghost toast's picture as the built packs
// give them, in English and Russian: a missing row shows as an empty toast or
// notification, and a format that takes other arguments than its caller passes
// reads past them.
TEST(GameOnlineContentTest, TheOnlineTextsExistInEnglishAndRussianAndTheToastHasItsIcon)
{
    KeUITestManagers managers;
    std::vector<std::unique_ptr<KeUITestPack>> packs;
    for (const char* pack : {"database/fonts", "database/frontend"})
    {
        const std::vector<uint8_t> cpu = ReadBuilt(std::string(pack) + ".cpu");
        const std::vector<uint8_t> gpu = ReadBuilt(std::string(pack) + ".gpu");
        ASSERT_FALSE(cpu.empty()) << pack << " is built with the packs target";
        packs.push_back(std::make_unique<KeUITestPack>(cpu, gpu));
        ASSERT_EQ(1u, packs.back()->Register()) << pack << ": " << packs.back()->GetError();
    }
    const struct
    {
        uint32_t m_uId;
        const char* m_kinds;  // what the caller passes, or null for a plain text
    } texts[] = {
        {0x3A55F127u, nullptr},  // the notification's action
        {0x3D0AFE7Bu, nullptr},  // the ghost toast's title
        {0x07A89155u, nullptr},  // and its text
        {0x185B8B7Fu, "sss"},    // friend, stage, rally
        {0x9E3614A3u, "ss"},     // friend, rally
    };
    for (const auto& t : texts)
    {
        SCOPED_TRACE(t.m_uId);
        g_pKeUIManager->SetCurrentLanguage(KeUIManager::LanguageHashFromCode("en"));
        const KeStringT<unsigned short> english = g_pKeUIManager->GetString(t.m_uId);
        g_pKeUIManager->SetCurrentLanguage(KeUIManager::LanguageHashFromCode("ru"));
        const KeStringT<unsigned short> russian = g_pKeUIManager->GetString(t.m_uId);
        EXPECT_FALSE(english.IsEmpty());
        EXPECT_FALSE(russian.IsEmpty());
        EXPECT_FALSE(english == russian) << "the Russian text is its own";
        if (t.m_kinds)
        {
            EXPECT_TRUE(GameSaveDataServices::FormatTakes(english, t.m_kinds));
            EXPECT_TRUE(GameSaveDataServices::FormatTakes(russian, t.m_kinds));
        }
    }
    EXPECT_NE(nullptr, g_pKeUIManager->GetTexture(0x4EB79498u));
}

// The stage tables' ghost buttons (download, held here, shown, on its way,
// and the two pressed looks) as the built front-end pack gives them: without
// them a table offers no ghost button at all. Each fits a table row and is a
// picture of its own, so a row shows which state its ghost is in.
TEST(GameOnlineContentTest, TheTablesGhostButtonsHaveTheirOwnRowSizedPictures)
{
    KeUITestManagers managers;
    const std::vector<uint8_t> cpu = ReadBuilt("database/frontend.cpu");
    const std::vector<uint8_t> gpu = ReadBuilt("database/frontend.gpu");
    ASSERT_FALSE(cpu.empty()) << "database/frontend is built with the packs target";
    KeUITestPack pack(cpu, gpu);
    ASSERT_EQ(1u, pack.Register()) << pack.GetError();
    const char* const names[] = {"ghost_download", "ghost_download_down", "ghost_local",
                                 "ghost_local_down", "ghost_shown", "ghost_downloading"};
    std::vector<const KeUIManager::TextureEntry*> entries;
    for (const char* name : names)
    {
        SCOPED_TRACE(name);
        const KeUIManager::TextureEntry* entry = g_pKeUIManager->GetTexture(KeNameHash(name));
        ASSERT_NE(nullptr, entry);
        // A table row is 50 units high before its scale.
        EXPECT_GE(entry->m_uWidth, 16u);
        EXPECT_LE(entry->m_uWidth, 40u);
        EXPECT_EQ(entry->m_uWidth, entry->m_uHeight);
        for (const KeUIManager::TextureEntry* other : entries)
            EXPECT_FALSE(other->m_fLeft == entry->m_fLeft && other->m_fTop == entry->m_fTop) << "shares a picture";
        entries.push_back(entry);
    }
}
