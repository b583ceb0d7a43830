#include "engine/core/KeNameHash.h"
#include "engine/ui/KeUIControlBase.h"
#include "engine/ui/KeUIControlButton.h"
#include "engine/ui/KeUIResourceFont.h"
#include "engine/ui/KeUIManager.h"
#include "game/hud/GlobalUIKeys.h"
#include "game/hud/GlobalUILoadingScreen.h"
#include "game/hud/HUDObjPause.h"
#include "game/hud/HUDObjUniqueIntro.h"
#include "game/hud/HUDObjResults.h"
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

// The built frontend pack's info screen with the fonts pack's texts, and the
// overlay's keys registered as the game registers them.
class GlobalUIInfoScreenPackTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const char* pack : {"database/frontend", "database/fonts"})
        {
            const std::vector<uint8_t> cpu = ReadBuilt(std::string(pack) + ".cpu");
            const std::vector<uint8_t> gpu = ReadBuilt(std::string(pack) + ".gpu");
            ASSERT_FALSE(cpu.empty()) << pack << " is built with the packs target";
            m_packs.push_back(std::make_unique<KeUITestPack>(cpu, gpu));
            ASSERT_EQ(1u, m_packs.back()->Register()) << pack << ": " << m_packs.back()->GetError();
        }
        const unsigned short empty[1] = {0};
        const unsigned int* pIds = nullptr;
        const unsigned int count = GlobalUIKeys::GetStringIds(&pIds);
        for (unsigned int i = 0; i < count; ++i)
            g_pKeUIManager->AddDynamicString(pIds[i], empty);
    }
    static std::string Text(unsigned int id, const char* language)
    {
        g_pKeUIManager->SetCurrentLanguage(KeUIManager::LanguageHashFromCode(language));
        const std::string text = KeUITestNarrow(g_pKeUIManager->GetTableString(id));
        g_pKeUIManager->SetCurrentLanguage(KeUIManager::LanguageHashFromCode("en"));
        return text;
    }
    // Every text a control of the tree names is a dynamic key or has an English text.
    static void ExpectTextsResolve(const KeUIControlBase* pControl)
    {
        for (; pControl; pControl = pControl->GetNextSibling())
        {
            const unsigned int id = pControl->m_uTextId;
            if (id)
            {
                EXPECT_TRUE(IsDynamic(id) || !Text(id, "en").empty()) << pControl->m_name.GetText();
            }
            ExpectTextsResolve(pControl->GetFirstChild());
        }
    }
    static bool IsDynamic(unsigned int id)
    {
        const unsigned int* pIds = nullptr;
        const unsigned int count = GlobalUIKeys::GetStringIds(&pIds);
        for (unsigned int i = 0; i < count; ++i)
        {
            if (pIds[i] == id)
                return true;
        }
        for (const char* format : {"STAGE_NAME_%u", "STAGE_TYPE_%u", "STAGE_DISTANCE_%u"})
        {
            if (FrontEndStageCardUI::MakeId(format, GlobalUILoadingScreen::k_CARD_NUMBER) == id)
                return true;
        }
        return false;
    }

    KeUITestManagers m_managers;
    std::vector<std::unique_ptr<KeUITestPack>> m_packs;
};
}  // namespace

TEST_F(GlobalUIInfoScreenPackTest, EachScreenBuildsItsOwnPartsOfTheLayout)
{
    GlobalUILoadingScreen loading;
    HUDObjPause pause("info_screen");
    HUDObjResults results("info_screen");
    for (const GlobalUIInfoScreenBase* pScreen : {(const GlobalUIInfoScreenBase*)&loading,
                                                  (const GlobalUIInfoScreenBase*)&pause,
                                                  (const GlobalUIInfoScreenBase*)&results})
    {
        ASSERT_NE(nullptr, pScreen->GetControl());
        for (const KeUIControlBase* pControl :
             {pScreen->m_pLeft, pScreen->m_pRight, pScreen->m_pToggleTimes, pScreen->m_pToggleOptions,
              pScreen->m_pLeaderboard, pScreen->m_pOptionsPanel, pScreen->m_pTuningPanel})
            EXPECT_NE(nullptr, pControl);
        ExpectTextsResolve(pScreen->GetControl());
    }
    // The loading screen: loading, the stage card, the difficulty bar and the start button.
    for (const KeUIControlBase* pControl :
         {loading.m_pSpinLoad, loading.m_pLoadingGroup, loading.m_pLoadingText, loading.m_pBackground,
          loading.m_pIntroBottom, loading.m_pButtonGroup, loading.m_pDiffImage, loading.m_pButtons[0]})
        EXPECT_NE(nullptr, pControl);
    for (const KeUIControlBase* pControl : loading.m_pDifficulty)
        EXPECT_NE(nullptr, pControl);
    EXPECT_NE(nullptr, loading.Find("stage_card"));
    EXPECT_EQ(nullptr, loading.m_pButtons[GlobalUIInfoScreenBase::BUTTONS_PAUSED]);
    EXPECT_EQ(nullptr, loading.m_pPenalty);

    // The pause: its buttons over the race, no background or difficulty bar.
    EXPECT_NE(nullptr, pause.m_pButtons[GlobalUIInfoScreenBase::BUTTONS_PAUSED]);
    EXPECT_NE(nullptr, pause.Find("stage_card"));
    for (const KeUIControlBase* pControl : {pause.m_pBackground, pause.m_pIntroBottom, pause.m_pLoadingGroup,
                                            pause.m_pButtons[GlobalUIInfoScreenBase::BUTTONS_PASS]})
        EXPECT_EQ(nullptr, pControl);

    // The results: every control of the counted result, and its three button groups.
    for (const KeUIControlBase* pControl :
         {results.m_pResult, results.m_pTimes, results.m_pPenalty, results.m_pPenText, results.m_pPenApply,
          results.m_pBestTarget, results.m_pMoveOurTime, results.m_pOurPosition, results.m_pTargetLine,
          results.m_pDifficultyMedal, results.m_pBestDelta, results.m_pTargetDelta, results.m_pBestTimeP,
          results.m_pShareTime, results.m_pShareTimeFuel})
        EXPECT_NE(nullptr, pControl);
    for (unsigned int type : {GlobalUIInfoScreenBase::BUTTONS_PASS, GlobalUIInfoScreenBase::BUTTONS_PASS_NO_NEXT,
                              GlobalUIInfoScreenBase::BUTTONS_FAIL})
        EXPECT_NE(nullptr, results.m_pButtons[type]) << type;
    for (const KeUIControlBase* pControl :
         {results.m_pBackground, results.m_pIntroBottom, results.Find("stage_card"), results.m_pLoadingGroup})
        EXPECT_EQ(nullptr, pControl);
    EXPECT_EQ(GlobalUIInfoScreenBase::k_EVENT_PRESS,
              results.Find("results_press_button")->m_touchEvents[KeUITouch::eType_Held]);
}

// The panels the screens open (times, tuning, options) write their rows in a
// font of the fonts pack: without one a panel draws its sliders and boxes and
// no word of what they are.
TEST_F(GlobalUIInfoScreenPackTest, ThePanelsWriteTheirRowsInAFontOfThePack)
{
    HUDObjPause pause("info_screen");
    ASSERT_NE(nullptr, pause.GetControl());
    for (const char* name : {"leaderboard_table", "tuning", "options"})
    {
        SCOPED_TRACE(name);
        const KeUIControlBase* pPanel = pause.Find(name);
        ASSERT_NE(nullptr, pPanel);
        EXPECT_NE(nullptr, g_pKeUIManager->GetFont(pPanel->m_uFontHash));
    }
}

TEST_F(GlobalUIInfoScreenPackTest, TheScreensTextsAreInEnglishAndRussianAndTheFormatsFit)
{
    for (const char* id : {"LOADING_TEXT", "RESULT_PASSED", "RESULT_FAILED", "NEXT_STAGE", "NEXT_RALLY",
                           "SHARE_FORMAT", "TUNING_GHOST_TEXT", "STAGE_LENGTH_FORMAT", "UNIT_KM", "UNIT_MILES",
                           "DIFF_EASY", "DIFF_MEDIUM", "DIFF_HARD", "DIFF_EXPERT", "TARGET_TEXT", "OUT_OF_FORMAT",
                           "UNLOCK_BY_RALLY_FORMAT", "UNLOCK_BY_CHAMPIONSHIP_FORMAT", "RALLY_LENGTH",
                           "LENGTH_UNIT_KM", "LENGTH_UNIT_MILES"})
    {
        SCOPED_TRACE(id);
        EXPECT_FALSE(Text(KeNameHash(id), "en").empty());
        EXPECT_FALSE(Text(KeNameHash(id), "ru").empty());
    }
    EXPECT_NE(Text(KeNameHash("RESULT_PASSED"), "en"), Text(KeNameHash("RESULT_PASSED"), "ru"));
}

// With the alternative screens the loading screen fades out just as it shows
// its start button, while the race's intro fades in with its own: the two
// buttons share the fade, so they must cover one place with one text and one
// font, or the fade shows two labels side by side.
TEST_F(GlobalUIInfoScreenPackTest, TheLoadingScreensStartButtonLiesUnderTheIntrosRaceButton)
{
    GlobalUILoadingScreen loading;
    HUDObjUniqueIntro intro("unique_screen");
    ASSERT_NE(nullptr, loading.GetControl());
    ASSERT_NE(nullptr, intro.GetControl());
    const KeUIControlBase* pStart = loading.Find("intro_race");
    const KeUIControlBase* pRace = intro.Find("race");
    ASSERT_NE(nullptr, pStart);
    ASSERT_NE(nullptr, pRace);
    loading.GetControl()->StartTraverseUpdate(0.0f);
    intro.GetControl()->StartTraverseUpdate(0.0f);
    const KeAABB_MinMax start = pStart->CalculateFocusAABB(pStart->m_rect);
    const KeAABB_MinMax race = pRace->CalculateFocusAABB(pRace->m_rect);
    for (unsigned int a = 0; a < 2; ++a)
    {
        EXPECT_FLOAT_EQ(race.min[a], start.min[a]) << "axis " << a;
        EXPECT_FLOAT_EQ(race.max[a], start.max[a]) << "axis " << a;
    }
    EXPECT_EQ(pRace->m_uFontHash, pStart->m_uFontHash);
    EXPECT_EQ(pRace->m_uTextAlign, pStart->m_uTextAlign);
    for (const char* language : {"en", "ru"})
        EXPECT_EQ(Text(pRace->m_uTextId, language), Text(pStart->m_uTextId, language)) << language;
}

namespace
{
// Controls of the tree whose drawn colour is not their own: an ancestor's
// colour tints them (the screen itself at full alpha and white).
void CollectTinted(const KeUIControlBase* pControl, std::vector<std::string>& ioTinted)
{
    for (; pControl; pControl = pControl->GetNextSibling())
    {
        for (unsigned int c = 0; c < 4; ++c)
        {
            if (pControl->m_finalColour.c[c] != pControl->m_colour.c[c])
            {
                ioTinted.push_back(pControl->m_name.GetText());
                break;
            }
        }
        CollectTinted(pControl->GetFirstChild(), ioTinted);
    }
}
}  // namespace

// On the pause screen, over the race, the panels the tabs open write their
// rows in the rows' own colours, not darkened by the panel's picture, and
// cover the left panel from the screen's edge with their tab button against
// their right edge; the stage card shows its face and its map, undimmed. The
// loading screen keeps the card's locked face for a locked stage.
TEST_F(GlobalUIInfoScreenPackTest, ThePausePanelsAndStageCardDrawInTheirOwnColours)
{
    HUDObjPause pause("info_screen");
    ASSERT_NE(nullptr, pause.GetControl());
    pause.ShowInfo(1);
    pause.Update(1.0f);
    ASSERT_EQ(1.0f, pause.GetControl()->m_colour.c[3]) << "the pause screen is up";
    struct Tab
    {
        GlobalUIInfoScreenBase::eTab m_tab;
        const KeUIControlBase* m_pPanel;
        const KeUIControlBase* m_pButton;
    };
    const Tab tabs[] = {
        {GlobalUIInfoScreenBase::TAB_TIMES, pause.m_pLeaderboard, pause.m_pToggleTimes},
        {GlobalUIInfoScreenBase::TAB_TUNING, pause.m_pTuningPanel, pause.m_pToggleTuning},
        {GlobalUIInfoScreenBase::TAB_OPTIONS, pause.m_pOptionsPanel, pause.m_pToggleOptions},
    };
    for (const Tab& tab : tabs)
    {
        ASSERT_NE(nullptr, tab.m_pPanel);
        ASSERT_NE(nullptr, tab.m_pButton);
        SCOPED_TRACE(tab.m_pPanel->m_name.GetText());
        pause.ShowTab(tab.m_tab);
        pause.GetControl()->StartTraverseUpdate(0.0f);
        ASSERT_EQ(1u, tab.m_pPanel->m_uVisible);
        std::vector<std::string> tinted;
        CollectTinted(tab.m_pPanel->GetFirstChild(), tinted);
        EXPECT_TRUE(tinted.empty()) << "tinted by the panel: " << testing::PrintToString(tinted);
        EXPECT_LT(0u, [&] {
            unsigned int rows = 0;
            for (const KeUIControlBase* c = tab.m_pPanel->GetFirstChild(); c; c = c->GetNextSibling())
                rows += c->m_uTextId || c->m_uFontHash ? 1u : 0u;
            return rows;
        }()) << "the panel has rows";
        const KeAABB_MinMax panel = tab.m_pPanel->CalculateFocusAABB(tab.m_pPanel->m_rect);
        const KeAABB_MinMax button = tab.m_pButton->CalculateFocusAABB(tab.m_pButton->m_rect);
        EXPECT_FLOAT_EQ(0.0f, panel.min.x);
        EXPECT_FLOAT_EQ(panel.max.x, button.min.x) << "the tab button sits against the panel's right edge";
        // The left panel, docked over the race or at its layout place before
        // it, is covered whole: no piece of the card shows beside the rows.
        const KeUIControlBase* pLeft = pause.m_pLeft;
        ASSERT_NE(nullptr, pLeft);
        const KeAABB_MinMax left = pLeft->CalculateFocusAABB(pLeft->m_rect);
        const float layoutX = pause.m_leftOnX - pLeft->m_localTransform.m_fPositionX;
        for (unsigned int a = 0; a < 2; ++a)
        {
            EXPECT_LE(panel.min[a], left.min[a]) << "axis " << a;
            EXPECT_GE(panel.max[a], left.max[a] + (a == 0 ? layoutX : 0.0f)) << "axis " << a;
        }
    }
    pause.ShowTab(GlobalUIInfoScreenBase::TAB_NONE);
    pause.GetControl()->StartTraverseUpdate(0.0f);

    const KeUIControlBase* pCard = pause.Find("stage_card");
    ASSERT_NE(nullptr, pCard);
    EXPECT_EQ(nullptr, pause.Find("locked")) << "the card's locked face shades the raced stage";
    const KeUIControlBase* pMap = pause.Find("map");
    ASSERT_NE(nullptr, pMap);
    EXPECT_EQ(1.0f, pMap->m_finalColour.c[3]) << "the map of the card stays transparent";
    std::vector<std::string> tinted;
    CollectTinted(pCard->GetFirstChild(), tinted);
    EXPECT_TRUE(tinted.empty()) << "tinted on the card: " << testing::PrintToString(tinted);

    GlobalUILoadingScreen loading;
    ASSERT_NE(nullptr, loading.GetControl());
    EXPECT_NE(nullptr, loading.m_stageCard.GetControl(FrontEndStageCardUI::CONTROL_LOCKED));
    EXPECT_NE(nullptr, loading.m_stageCard.GetControl(FrontEndStageCardUI::CONTROL_MAP));
}

// The side tabs of the pause and results screens are read at a glance over
// the race: each label, in English and Russian, is laid out whole on one line
// at its font's full size (the caption shrinks a label that does not fit its
// tab), in a font of at least the screen's other button labels, and each tab
// stands clear of the left panel, docked over the race or at its layout place.
TEST_F(GlobalUIInfoScreenPackTest, TheSideTabsLabelsFitTheirTabsAtFullSize)
{
    HUDObjPause pause("info_screen");
    ASSERT_NE(nullptr, pause.GetControl());
    pause.ShowInfo(1);
    pause.Update(1.0f);
    pause.InitTabs(1, 1);
    for (const char* language : {"en", "ru"})
    {
        SCOPED_TRACE(language);
        g_pKeUIManager->SetCurrentLanguage(KeUIManager::LanguageHashFromCode(language));
        pause.GetControl()->StartTraverseUpdate(0.0f);
        pause.GetControl()->StartTraverseRender();
        for (const KeUIControlBase* pTab : {pause.m_pToggleTimes, pause.m_pToggleTuning, pause.m_pToggleOptions})
        {
            ASSERT_NE(nullptr, pTab);
            SCOPED_TRACE(pTab->m_name.GetText());
            ASSERT_EQ(1u, pTab->m_uVisible);
            const KeUIControlButton* pButton = dynamic_cast<const KeUIControlButton*>(pTab);
            ASSERT_NE(nullptr, pButton);
            const KeUIResourceFont* pFont = g_pKeUIManager->GetFont(pButton->m_uFontHash);
            ASSERT_NE(nullptr, pFont);
            EXPECT_LE(24u, pFont->m_uEmSize);
            const KeStringT<unsigned short> text(g_pKeUIManager->GetString(pButton->m_uTextId));
            ASSERT_LT(0u, text.GetLength());
            const KeUIFontString& caption = pButton->m_caption;
            EXPECT_EQ(text.GetLength(), caption.m_renderChars.GetCount()) << "the label is whole";
            EXPECT_EQ(1u, caption.m_lineWidths.GetCount()) << "the label keeps to one line";
            EXPECT_LE(caption.m_fMaxLineWidth, pButton->m_rect.width * pButton->m_fTextShrinkX)
                << "the label is shrunk to its tab's length";
            EXPECT_LE(caption.m_fTotalHeight, pButton->m_rect.height * pButton->m_fTextShrinkY)
                << "the label is shrunk to its tab's breadth";
            const KeAABB_MinMax tab = pTab->CalculateFocusAABB(pTab->m_rect);
            EXPECT_LE(-0.01f, tab.min.x) << "the tab leaves the screen";
            EXPECT_LE(tab.max.x, pause.m_leftDockedX) << "the left panel docked over the race covers the tab";
            EXPECT_LE(tab.max.x, pause.m_leftOnX) << "the left panel at its layout place covers the tab";
        }
    }
    g_pKeUIManager->SetCurrentLanguage(KeUIManager::LanguageHashFromCode("en"));
}
