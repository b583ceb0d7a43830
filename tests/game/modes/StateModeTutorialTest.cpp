#include "game/modes/StateModeTutorial.h"

#include "engine/scene/KeSceneManager.h"
#include "game/flow/StateModeTypes.h"
#include "game/flow/World.h"
#include "game/hud/GlobalUI.h"
#include "game/hud/GlobalUIModalScreen.h"
#include "game/track/TrackDatabase.h"
#include "tests/game/hud/GlobalUITestSupport.h"

#include <gtest/gtest.h>

namespace
{
// The overlay with a message box layout holding the two hints' button
// groups and the hints' texts, and a race world (no stage, no view) whose
// HUD holds the pause-screen slot.
class TutorialFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        GlobalUITestContent content;
        GlobalUITestContent::Node modal = GlobalUITestContent::Canvas("modal_popups");
        const char* const groups[] = {"experience", "tip"};
        for (const char* group : groups)
        {
            GlobalUITestContent::Node node = GlobalUITestContent::MakeNode(group, "text");
            node.m_children.push_back(
                GlobalUITestContent::Button((std::string(group) + "_ok").c_str(), "modal_yes", 500, 500));
            modal.m_children.push_back(node);
        }
        content.AddLayout("modal_popups", modal);
        content.AddString("0xD0ABE904", "Welcome");
        content.AddString("0x2C21F3F9", "Choose");
        content.AddString("0x86C72D9A", "One lap");
        content.AddString("0xF0D5927E", "Brake");
        m_pack = content.Register();
        KeSceneManager::Open();
        GlobalUI::Open();
        g_pGlobalUI->Init();
        GlobalUI::ms_pLink = &m_link;
        World::ms_uNoView = 1;
        m_stage.m_gameType = StateModeTypes::TUTORIAL;
        m_params.m_eGameType = StateModeTypes::TUTORIAL;
        m_params.m_uLaps = 3;
        World::Open(m_params);
    }
    void TearDown() override
    {
        World::Close();
        World::ms_uNoView = 0;
        GlobalUI::ms_pLink = nullptr;
        GlobalUI::Close();
        KeSceneManager::Close();
    }
    // Overlay frames of 1/60 s, OK pressed in the last one when asked.
    void Frames(unsigned int count, unsigned int okAtEnd = 0)
    {
        for (unsigned int i = 0; i < count; ++i)
        {
            m_link.m_uOK = okAtEnd && i + 1 == count ? 1u : 0u;
            g_pGlobalUI->Update(1.0f / 60.0f);
        }
        m_link.m_uOK = 0;
    }
    GlobalUIModalScreen& Modal() { return *g_pGlobalUI->GetModal(); }
    unsigned int PauseSlot() const { return g_pWorld->m_hud.m_uPauseSlot; }

    KeUITestManagers m_managers;
    std::unique_ptr<KeUITestPack> m_pack;
    GlobalUITestLink m_link;
    TrackDatabase::Stage m_stage;
    GameParams m_params;
};
}  // namespace

// One lap without opponents, whatever the stage row says.
TEST(StateModeTutorialTest, OneLapWithoutOpponents)
{
    TrackDatabase::Stage stage;
    stage.m_numLaps = 3;
    GameParams params;
    params.m_pStage = &stage;
    params.m_uLaps = 3;
    StateModeTutorial mode;
    mode.SetParams(params);
    EXPECT_EQ(1u, mode.GetParams().m_uLaps);
    EXPECT_EQ(0u, mode.m_uOpponentCount);
}

// The first restart shows the driving-help box with no pause screen behind
// it; the tip is queued only once that box is closed, and closing the tip
// brings the pause screen back. A later restart shows neither.
TEST_F(TutorialFixture, TheHintsFollowOneAnotherAtTheFirstRestartOnly)
{
    StateModeTutorial mode;
    mode.SetParams(m_params);
    mode.OnRestart();
    ASSERT_EQ(1u, Modal().GetCount());
    const GlobalUIModalScreen::Message& first = Modal().GetMessage(0);
    EXPECT_EQ(GlobalUIModalScreen::TYPE_EXPERIENCE, first.m_eType);
    EXPECT_EQ(0xD0ABE904u, first.m_uTitle);
    EXPECT_EQ(0x2C21F3F9u, first.m_uText);
    EXPECT_EQ(0x9709E163u, first.m_uIcon);
    EXPECT_EQ(StateModeTutorial::k_NO_PAUSE_SLOT, PauseSlot());

    Frames(120);
    EXPECT_EQ(1u, Modal().GetCount()) << "the tip waits for the first box";
    EXPECT_EQ(0u, mode.GetSecondHintShown());

    Frames(1, 1);
    EXPECT_EQ(1u, mode.GetSecondHintShown());
    ASSERT_EQ(2u, Modal().GetCount()) << "the first box fades out in front of the tip";
    const GlobalUIModalScreen::Message& second = Modal().GetMessage(1);
    EXPECT_EQ(GlobalUIModalScreen::TYPE_TIP, second.m_eType);
    EXPECT_EQ(0x86C72D9Au, second.m_uTitle);
    EXPECT_EQ(0xF0D5927Eu, second.m_uText);
    EXPECT_EQ(0x43AE168Fu, second.m_uIcon);
    EXPECT_EQ(StateModeTutorial::k_NO_PAUSE_SLOT, PauseSlot());

    Frames(120);
    ASSERT_EQ(1u, Modal().GetCount());
    Frames(1, 1);
    EXPECT_EQ(unsigned(HUD::SLOT_PAUSE), PauseSlot());
    Frames(120);
    EXPECT_EQ(0u, Modal().GetCount());

    mode.OnRestart();
    EXPECT_EQ(0u, Modal().GetCount()) << "a later restart shows none";
    EXPECT_EQ(unsigned(HUD::SLOT_PAUSE), PauseSlot());
}

// A tutorial left while its hint still shows (quit from the intro): the box
// stays in the overlay, and closing it later calls nothing of the freed mode.
TEST_F(TutorialFixture, AHintLeftBehindCallsNothingWhenClosed)
{
    {
        StateModeTutorial mode;
        mode.SetParams(m_params);
        mode.OnRestart();
        ASSERT_EQ(1u, Modal().GetCount());
    }
    EXPECT_EQ(nullptr, Modal().GetMessage(0).m_pCallback);
    Frames(120);
    Frames(1, 1);
    Frames(120);
    EXPECT_EQ(0u, Modal().GetCount()) << "closed, and no tip queued by a mode that is gone";
}
