#include "engine/core/KeNameHash.h"
#include "engine/ui/KeUIControlBase.h"
#include "engine/ui/KeUIManager.h"
#include "game/hud/GlobalUIKeys.h"
#include "game/hud/GlobalUILoadingScreen.h"
#include "game/hud/HUDObjPause.h"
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
