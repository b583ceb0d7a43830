/*
 * Checks the race flow's texts, icons, cue and finish banner against the content packs the build
 * produced, so a missing or renamed id fails here. The fixture reads each pack's two halves from
 * disk, registers them with the UI manager and only then opens the global UI. The tests take ids
 * from the flow's own constants and defaults and look them up in the manager. Two of them also
 * compare the ids that controls in the packs hold with the ids the flow writes to.
 */
#include "engine/ui/KeUIManager.h"
#include "game/flow/StateModeBase.h"
#include "game/flow/StateModeInternalDisplayMessage.h"
#include "game/flow/StateModeInternalFinish.h"
#include "game/flow/StateModeInternalResults.h"
#include "game/flow/StateModeTypes.h"
#include "game/hud/GlobalUI.h"
#include "game/hud/GlobalUIKeys.h"
#include "game/hud/GlobalUIModalScreen.h"
#include "game/hud/HUDKeys.h"
#include "game/hud/HUDObjFinish.h"
#include "tests/engine/ui/KeUITestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace
{
// A file that cannot be opened yields an empty vector rather than an error, because the stream
// iterator then starts at its end. SetUp relies on this to report a pack that has not been built.
std::vector<uint8_t> ReadBuilt(const std::string& relative)
{
    std::ifstream in(std::string(KE_TEST_BUILD_DIR) + "/data/" + relative, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A race mode that only steps the experience level.
class LevelMode : public StateModeBase
{
public:
    void OnEnter() override {}
    void OnExit() override {}
};

// The race flow's words, pictures and cue as the built packs give them: the
// fonts pack's texts, the frontend base pack's texture table and sounds, the
// hud pack's finish banner.
class RaceFlowContentTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const char* pack : {"database/fonts", "database/frontend", "hud/hud"})
        {
            const std::vector<uint8_t> cpu = ReadBuilt(std::string(pack) + ".cpu");
            const std::vector<uint8_t> gpu = ReadBuilt(std::string(pack) + ".gpu");
            // A fatal assertion leaves SetUp at once, and gtest then skips the test body, so no
            // test runs on a partly registered set of packs.
            ASSERT_FALSE(cpu.empty()) << pack << " is built with the packs target";
            m_packs.push_back(std::make_unique<KeUITestPack>(cpu, gpu));
            ASSERT_EQ(1u, m_packs.back()->Register()) << pack << ": " << m_packs.back()->GetError();
        }
        GlobalUI::Open();
        g_pGlobalUI->Init();
    }
    // Runs before the fixture's members are destroyed, so the global UI closes while the packs and
    // managers still exist.
    void TearDown() override { GlobalUI::Close(); }
    // Reads through GetString, which is where the experience test finds the texts the mode writes
    // at run time; Table reads through GetTableString instead.
    static std::string Text(unsigned int id) { return KeUITestNarrow(g_pKeUIManager->GetString(id)); }
    static std::string Table(unsigned int id) { return KeUITestNarrow(g_pKeUIManager->GetTableString(id)); }

    KeUITestManagers m_managers;
    // Declared after m_managers so that it is destroyed first: members go in reverse order, and
    // the packs are released while the managers still stand.
    std::vector<std::unique_ptr<KeUITestPack>> m_packs;
};
}  // namespace

TEST_F(RaceFlowContentTest, EveryGameTypeHasANameADescriptionAndAnIcon)
{
    for (unsigned int t = 0; t < StateModeTypes::GAME_TYPE_COUNT; ++t)
    {
        const StateModeTypes::eGameType type = StateModeTypes::eGameType(t);
        SCOPED_TRACE(StateModeTypes::GetGameTypeName(type));
        EXPECT_FALSE(Table(StateModeTypes::GetGameTypeDisplayNameKey(type)).empty());
        EXPECT_FALSE(Table(StateModeTypes::GetGameTypeDescriptionKey(type)).empty());
        EXPECT_NE(nullptr, g_pKeUIManager->GetTexture(StateModeTypes::GetGameTypeIcon(type)));
    }
    for (unsigned int global = 0; global < 4; ++global)
        EXPECT_NE(nullptr, g_pKeUIManager->GetTexture(StateModeTypes::GetGlobalGameTypeIcon(global))) << global;
}

TEST_F(RaceFlowContentTest, TheFlowsBannersMessagesAndToastsHaveEnglishTexts)
{
    // Left as constructed, so the ids checked below are the message state's defaults.
    const StateModeInternalDisplayMessage message;
    struct Case
    {
        const char* what;
        unsigned int id;
        const char* text;
    };
    // A null text asks only that the string is not empty, leaving its wording free to change.
    const Case cases[] = {
        {"finish without a goal", StateModeInternalFinish::k_TEXT_NO_GOAL, "STAGE COMPLETE"},
        {"finish, goal met", StateModeInternalFinish::k_TEXT_GOAL_MET, "GOAL MET!"},
        {"finish, goal missed", StateModeInternalFinish::k_TEXT_GOAL_MISSED, "GOAL MISSED"},
        {"message title", message.m_uTitleId, nullptr},
        {"message text", message.m_uTextId, nullptr},
        {"rally unlocked", StateModeInternalResults::k_RALLY_UNLOCK_TITLE, nullptr},
        {"rallycross unlocked", StateModeInternalResults::k_RALLYCROSS_UNLOCK_TITLE, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        if (c.text)
            EXPECT_EQ(c.text, Table(c.id));
        else
            EXPECT_FALSE(Table(c.id).empty());
    }
    EXPECT_NE(nullptr, g_pKeUIManager->GetTexture(message.m_uIconId));
    // The intro's start and the finish banner share one cue.
    EXPECT_NE(nullptr, g_pKeUIManager->GetAudio(0xEEDD7091u));
}

// The finish state writes the banner by its own id: the overlay must hold a
// string under that id and the hud's banner must show it, or the banner
// stays blank.
TEST_F(RaceFlowContentTest, TheFinishBannerShowsWhatTheFinishStateWrites)
{
    // Fatal, because the control check below says nothing about the finish state's text unless
    // both constants are the same id.
    ASSERT_EQ(StateModeInternalFinish::k_BANNER_STRING, HUDKeys::FINISH_TEXT);
    HUDObjFinish finish("finish");
    ASSERT_NE(nullptr, finish.GetControl());
    KeUIControlBase* banner = finish.GetControl()->FindFirstDecendantByName("finish_obj");
    ASSERT_NE(nullptr, banner);
    EXPECT_EQ(HUDKeys::FINISH_TEXT, banner->m_uTextId);
}

// Stepping the level in the experience box renames it: the mode writes the
// level's texts where the box's two lines read them.
TEST_F(RaceFlowContentTest, TheExperienceBoxNamesTheLevelTheModeSteppedTo)
{
    LevelMode mode;
    struct Case
    {
        int direction;
        int current;
        const char* name;
    };
    // The stepping rows fit levels counted from 0 as Beginner, Driver, Pro: 1 + 1 gives Pro, 2 + 1
    // wraps round to Beginner, and 1 - 1 gives Beginner. Direction 0 is not a plain sum, as it
    // expects Driver with current 0.
    const Case cases[] = {{0, 0, "Driver"}, {1, 1, "Pro"}, {1, 2, "Beginner"}, {-1, 1, "Beginner"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        mode.OnExperienceChanged(c.direction, c.current);
        EXPECT_EQ(c.name, Text(GlobalUIKeys::EXPERIENCE_NAME));
        EXPECT_FALSE(Text(GlobalUIKeys::EXPERIENCE_DESCRIPTION).empty());
    }
    // A missing modal becomes a null control, so the assertion fails cleanly instead of the test
    // crashing.
    KeUIControlBase* modal = g_pGlobalUI->GetModal() ? g_pGlobalUI->GetModal()->GetControl() : nullptr;
    ASSERT_NE(nullptr, modal);
    KeUIControlBase* level = modal->FindFirstDecendantByName("experience_level");
    KeUIControlBase* text = modal->FindFirstDecendantByName("experience_text");
    ASSERT_NE(nullptr, level);
    ASSERT_NE(nullptr, text);
    // Compares ids, not words: the loop proved the texts are written under these ids, and this
    // proves the box's lines read the same ones.
    EXPECT_EQ(GlobalUIKeys::EXPERIENCE_NAME, level->m_uTextId);
    EXPECT_EQ(GlobalUIKeys::EXPERIENCE_DESCRIPTION, text->m_uTextId);
}
