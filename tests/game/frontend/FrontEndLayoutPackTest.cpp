// The built frontend pack's layouts, laid out with the fonts pack as the game
// lays them out: what one control places must not cover what another shows.
#include "game/frontend/FrontEndUILeaderboard.h"
#include "engine/ui/KeUIResourceFont.h"
#include "game/frontend/FrontEndUIOptions.h"
#include "game/savedata/GameSaveDataProfiles.h"
#include "game/savedata/GameSaveDataProgress.h"
#include "tests/game/frontend/FrontEndPanelTestSupport.h"

#include <fstream>
#include <iterator>

namespace
{
const uint64_t k_NOW = 1425513600;

std::vector<uint8_t> ReadBuilt(const std::string& relative)
{
    std::ifstream in(std::string(KE_TEST_BUILD_DIR) + "/data/" + relative, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool Overlap(const KeUIRect& a, const KeUIRect& b)
{
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

class FrontEndLayoutPackTest : public FrontEndPanelTest
{
protected:
    FrontEndLayoutPackTest() : m_save(k_NOW)
    {
        m_save.Save().GetProfiles()->UpdateMyProfile(ProfileId(&ProfileIdType::FACEBOOK, KeStringT<char>("me")), "Me",
                                                     "", 0);
        m_save.Save().GetProgress()->m_uLastRally = 1;
        for (const char* pack : {"database/frontend", "database/fonts"})
        {
            const std::vector<uint8_t> cpu = ReadBuilt(std::string(pack) + ".cpu");
            const std::vector<uint8_t> gpu = ReadBuilt(std::string(pack) + ".gpu");
            EXPECT_FALSE(cpu.empty()) << pack << " is built with the packs target";
            m_built.push_back(std::make_unique<KeUITestPack>(cpu, gpu));
            EXPECT_EQ(1u, m_built.back()->Register()) << pack << ": " << m_built.back()->GetError();
        }
    }
    ~FrontEndLayoutPackTest() override
    {
        if (m_tree)
            m_tree->RemoveFromParent(1);
        m_tree = KeCoreRefPtr<KeUIControlBase>();
    }
    // The layout's whole tree, drawn into the recorder.
    KeUIControlBase* Open(const std::string& layout)
    {
        if (m_tree)
            m_tree->RemoveFromParent(1);
        m_tree = g_pKeUIManager->CreateFromLayout(("database.frontend.ui.layout." + layout).c_str(), nullptr);
        m_canvas = dynamic_cast<KeUIControlCanvas*>(m_tree.Get());
        if (m_canvas)
            m_canvas->GetRenderer().SetRecorder(&m_draws);
        return m_tree.Get();
    }

    PanelSaveScope m_save;
    std::vector<std::unique_ptr<KeUITestPack>> m_built;
};
}  // namespace

// Every screen whose table offers the friends and world tabs keeps them clear of
// the rows, however few or many: the tabs need a title band above the rows.
TEST_F(FrontEndLayoutPackTest, TheFriendsAndWorldTabsCoverNoRow)
{
    struct Case
    {
        const char* layout;
        unsigned int tabAlign;
    };
    // The new championship centres its tabs in the band; the others keep the default.
    const Case cases[] = {{"champ_new", 128}, {"stage_select_base", 64}, {"unique_screen", 64}, {"info_screen", 64}};
    for (const Case& c : cases)
    {
        for (unsigned int rows : {1u, 3u, 20u})
        {
            SCOPED_TRACE(std::string(c.layout) + ", rows " + std::to_string(rows));
            ASSERT_NE(nullptr, Open(c.layout));
            auto* board = dynamic_cast<FrontEndUILeaderboard*>(m_tree->FindFirstDecendantByName("leaderboard_table"));
            ASSERT_NE(nullptr, board);
            board->m_worldEnabled = 1;
            board->m_tabAlign = c.tabAlign;
            board->ClearItems();
            for (unsigned int i = 0; i < rows; ++i)
                board->AddItem(KeStringT<char>(("Driver " + std::to_string(i)).c_str()), 100.0f + float(i), 0, i == 0);
            Frame();
            Frame();
            const FrontEndUILeaderboard::Items& items = board->GetShownItems();
            ASSERT_EQ(rows, items.GetCount());
            for (unsigned int world = 0; world < 2; ++world)
            {
                const KeUIRect& tab = board->GetTabRect(world);
                EXPECT_GT(tab.width, 0.0f);
                EXPECT_FALSE(Overlap(tab, board->GetListRect())) << "tab " << world << " over the list";
                for (unsigned int i = 0; i < items.GetCount(); ++i)
                    EXPECT_FALSE(Overlap(tab, items[i].m_rowRect)) << "tab " << world << " over row " << i;
            }
        }
    }
}

// The friends and world switch is read at a glance: on every screen whose
// table offers it, each tab's label, in English and Russian, is laid out
// whole on one line at the table's font size inside the part of its tab that
// a label may fill, so the table never has to shrink it.
TEST_F(FrontEndLayoutPackTest, TheFriendsAndWorldLabelsFitTheirTabsAtFullSize)
{
    const struct
    {
        const char* m_pTab;
        unsigned int m_uWorld;
        const char* m_pTextKey;
    } k_TABS[] = {{"friends", 0u, "LB_FRIENDS"}, {"world", 1u, "LB_WORLD"}};
    for (const char* layout : {"info_screen", "champ_new", "stage_select_base", "unique_screen"})
        for (const char* language : {"en", "ru"})
        {
            SCOPED_TRACE(std::string(layout) + ", " + language);
            g_pKeUIManager->SetCurrentLanguage(KeUIManager::LanguageHashFromCode(language));
            ASSERT_NE(nullptr, Open(layout));
            auto* board = dynamic_cast<FrontEndUILeaderboard*>(m_tree->FindFirstDecendantByName("leaderboard_table"));
            ASSERT_NE(nullptr, board);
            const KeUIResourceFont* font = g_pKeUIManager->GetFont(board->m_uFontHash);
            ASSERT_NE(nullptr, font);
            EXPECT_LE(24u, font->m_uEmSize);
            board->m_worldEnabled = 1;
            board->AddItem(KeStringT<char>("Driver"), 100.0f, 0, 1);
            Frame();
            for (const auto& tab : k_TABS)
            {
                SCOPED_TRACE(tab.m_pTab);
                const KeStringT<unsigned short> text(g_pKeUIManager->GetString(KeNameHash(tab.m_pTextKey)));
                ASSERT_LT(0u, text.GetLength());
                const KeUIFontString& label = board->GetTabLabel(tab.m_uWorld);
                KeUIRect room = board->GetTabRect(tab.m_uWorld);
                room.Scale(0.65f, 0.65f);
                EXPECT_EQ(text.GetLength(), label.m_renderChars.GetCount()) << "the label is whole";
                EXPECT_EQ(1u, label.m_lineWidths.GetCount()) << "the label keeps to one line";
                EXPECT_LE(label.m_fMaxLineWidth, room.width) << "the label is shrunk to its tab's width";
                EXPECT_LE(label.m_fTotalHeight, room.height) << "the label is shrunk to its tab's height";
            }
        }
    g_pKeUIManager->SetCurrentLanguage(KeUIManager::LanguageHashFromCode("en"));
}

// Every picture an options row draws (slider track and knobs, the check box
// and its tick, the stepping button) is in the built pack: a row whose picture
// is missing draws no control at all, only its label.
TEST_F(FrontEndLayoutPackTest, EveryPictureOfTheOptionsRowsIsInThePack)
{
    FrontEndUIOptions options;
    std::vector<std::pair<const char*, unsigned int>> pictures = {
        {"knob", options.m_knobTexture},         {"knob held", options.m_knobHeldTexture},
        {"check box", options.m_checkBoxTexture}, {"tick", options.m_tickTexture},
        {"button", options.m_buttonTexture},      {"button held", options.m_buttonPressedTexture}};
    for (unsigned int i = 0; i < 6; ++i)
        pictures.emplace_back("slider track", options.m_sliderTextures[i]);
    for (const auto& picture : pictures)
        EXPECT_NE(nullptr, g_pKeUIManager->GetTexture(picture.second))
            << picture.first << std::hex << " 0x" << picture.second;
}
