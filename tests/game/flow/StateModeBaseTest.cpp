#include "game/flow/StateModeBase.h"

#include "game/flow/StateModeInternalCountdown.h"
#include "game/flow/StateModeInternalRaceIntro.h"
#include "game/flow/StateModeInternalRespot.h"
#include "game/hud/GlobalUI.h"
#include "game/hud/GlobalUIFadeScreen.h"
#include "game/hud/GlobalUILoadingScreen.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{
std::vector<std::string> g_calls;

// A race mode already past its loading, with no world: what the base does
// with its queued actions, its inner machine and its hooks, recorded.
class RecordingMode : public StateModeBase
{
public:
    RecordingMode() { m_uLoadPhase = PHASE_RUNNING; }
    void OnStartCountdown() override { g_calls.push_back("countdown"); }
    void OnGameGo() override { g_calls.push_back("go"); }
    void OnRestart() override { g_calls.push_back("restart"); }
    void OnFinishGame() override { g_calls.push_back("finish"); }
    unsigned int OnGetIsDemoAttractMode() const override { return m_uDemo; }
    void OnEnter() override {}
    void OnExit() override { g_calls.push_back("exit"); }
    unsigned int m_uDemo = 0;
};

// The front end's place on the game's machine: the start reason it is handed.
class HostState : public StateBase
{
public:
    void OnReturn() override { g_calls.push_back("front end"); }
};

class StateModeBaseTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_calls.clear();
        GlobalUI::Open();
        g_pGlobalUI->Init();
        RegisterFlowStates();
        StateBase::RegisterState(1, &StateBase::Make<HostState>);
        StateBase::RegisterState(4, &StateBase::Make<RecordingMode>);
        m_game.ReqGoto(1);
        m_pMode = static_cast<RecordingMode*>(m_game.ReqGosub(4));
        m_game.ProcessStateChanges();
    }
    void TearDown() override
    {
        m_game.Flush();
        StateBase::RegisterState(1, nullptr);
        StateBase::RegisterState(4, nullptr);
        GlobalUI::Close();
    }
    // One game frame of 1/60 s: the overlay, then the machine.
    void Frame()
    {
        g_pGlobalUI->Update(1.0f / 60.0f);
        m_game.OnUpdate(1.0f / 60.0f);
    }
    StateMachine m_game;
    RecordingMode* m_pMode = nullptr;
};

TEST_F(StateModeBaseTest, FirstQueuedActionWins)
{
    struct Case
    {
        unsigned int first;
        unsigned int second;
    };
    const Case cases[] = {{StateModeBase::ACTION_RESTART, StateModeBase::ACTION_QUIT},
                          {StateModeBase::ACTION_QUIT, StateModeBase::ACTION_RESTART},
                          {StateModeBase::ACTION_FINISH, StateModeBase::ACTION_START}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.first);
        RecordingMode mode;
        auto queue = [&](unsigned int action) {
            switch (action)
            {
            case StateModeBase::ACTION_RESTART: mode.QueueRestart(); break;
            case StateModeBase::ACTION_QUIT: mode.QueueQuit(); break;
            case StateModeBase::ACTION_FINISH: mode.QueueFinish(); break;
            default: mode.QueueStart(); break;
            }
        };
        queue(c.first);
        queue(c.second);
        EXPECT_EQ(c.first, mode.GetQueuedAction());
    }
}

// A quit runs one whole frame after the cover is fully up; a restart one
// frame after the fade reaches black, for the second restart as the first.
TEST_F(StateModeBaseTest, QuitAndRestartRunOneFrameAfterTheCoverIsUp)
{
    for (unsigned int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE(round);
        g_calls.clear();
        m_pMode->QueueRestart();
        unsigned int frames = 0;
        unsigned int blackAt = 0;
        while (g_calls.empty() && frames < 100)
        {
            Frame();
            ++frames;
            if (!blackAt && g_pGlobalUI->GetFade()->m_fade.m_fCurrent == 1.0f)
                blackAt = frames;
        }
        ASSERT_EQ(std::vector<std::string>{"restart"}, g_calls);
        EXPECT_EQ(blackAt + 1, frames);
        // The restart fades back in.
        EXPECT_EQ(0.0f, g_pGlobalUI->GetFade()->m_fade.m_fTarget);
        for (unsigned int i = 0; i < 30; ++i)
            Frame();
    }
    g_calls.clear();
    m_pMode->QueueQuitToNextStage();
    unsigned int frames = 0;
    unsigned int coveredAt = 0;
    while (m_game.GetDepth() == 2 && frames < 100)
    {
        Frame();
        ++frames;
        if (!coveredAt && g_pGlobalUI->GetInfoScreen()->GetBackgroundAlpha() == 1.0f)
            coveredAt = frames;
    }
    EXPECT_EQ(coveredAt + 1, frames);
    EXPECT_EQ((std::vector<std::string>{"exit", "front end"}), g_calls);
}

// Fail actions go through the finish state in the frame they are applied,
// with their flag; a demo's finish always quits.
TEST_F(StateModeBaseTest, FailActionsPassTheFinishStateInTheirFrame)
{
    m_pMode->QueueFailRetry();
    Frame();
    EXPECT_EQ(std::vector<std::string>{"finish"}, g_calls);
    StateBase* top = m_pMode->GetInnerMachine().GetTop();
    ASSERT_NE(nullptr, top);
    // Without a world the finish hands over to the results at once.
    EXPECT_EQ(21u, top->m_id);
    EXPECT_EQ(StateModeBase::ACTION_NONE, m_pMode->GetQueuedAction());
}

TEST_F(StateModeBaseTest, StartReasonsFollowTheModeThenTheAction)
{
    struct Case
    {
        StateID mode;
        unsigned int action;
        unsigned int reason;
    };
    const Case cases[] = {{15, StateModeBase::ACTION_QUIT_TO_MAIN_MENU, 5},
                          {13, StateModeBase::ACTION_QUIT_TO_NEXT_STAGE, 4},
                          {12, StateModeBase::ACTION_QUIT_TO_MAIN_MENU, 3},
                          {12, StateModeBase::ACTION_QUIT_TO_NEXT_STAGE, 2},
                          {4, StateModeBase::ACTION_QUIT, 1},
                          {4, StateModeBase::ACTION_RESTART, 1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mode * 100 + c.action);
        RecordingMode mode;
        mode.m_id = c.mode;
        EXPECT_EQ(c.reason, mode.GetStartReason(c.action));
    }
}

TEST_F(StateModeBaseTest, ExperienceLevelsStepAndWrap)
{
    struct Case
    {
        int direction;
        int current;
        unsigned int level;
    };
    const Case cases[] = {{0, 0, 1}, {0, 2, 1}, {-1, 0, 2}, {-1, 2, 1}, {1, 2, 0}, {1, 0, 1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.direction * 10 + c.current);
        EXPECT_EQ(c.level, m_pMode->OnExperienceChanged(c.direction, c.current));
    }
}

// Start pressed in a mode whose intro goes nowhere: both hooks in one
// frame, the inner machine empty after it.
TEST_F(StateModeBaseTest, StartWithoutCountdownRunsBothHooksInOneFrame)
{
    StateMachine& inner = m_pMode->GetInnerMachine();
    StateModeInternalRaceIntro* intro = static_cast<StateModeInternalRaceIntro*>(inner.ReqGoto(19));
    ASSERT_NE(nullptr, intro);
    intro->m_pMode = m_pMode;
    inner.ProcessStateChanges();
    m_pMode->QueueStart();
    Frame();
    EXPECT_EQ((std::vector<std::string>{"countdown", "go"}), g_calls);
    Frame();
    EXPECT_EQ(nullptr, inner.GetTop());
}

// From 5.2 at 1.5 a second, frames of 1/60 s: go on the first frame below
// 0 (about 3.47 s in), the countdown gone on the first frame below -1; a
// start through the intro with next state 18 reaches it.
TEST_F(StateModeBaseTest, CountdownGoesOnceBelowZeroAndEndsBelowMinusOne)
{
    StateMachine& inner = m_pMode->GetInnerMachine();
    StateModeInternalRaceIntro* intro = static_cast<StateModeInternalRaceIntro*>(inner.ReqGoto(19));
    intro->m_pMode = m_pMode;
    intro->m_uNextState = 18;
    inner.ProcessStateChanges();
    m_pMode->QueueStart();
    Frame();
    ASSERT_NE(nullptr, inner.GetPending());
    EXPECT_EQ(18u, inner.GetPending()->m_id);
    g_calls.clear();
    unsigned int goFrame = 0;
    unsigned int endFrame = 0;
    for (unsigned int frame = 1; frame <= 400 && !endFrame; ++frame)
    {
        Frame();
        if (!goFrame && !g_calls.empty() && g_calls.back() == "go")
            goFrame = frame;
        if (frame > 1 && !inner.GetTop())
            endFrame = frame;
    }
    // The first frame enters the countdown and counts its first 1/60 s, in
    // the countdown's own single-precision steps.
    unsigned int below0 = 0;
    unsigned int belowMinus1 = 0;
    float count = StateModeInternalCountdown::k_START_COUNT;
    for (unsigned int k = 1; !belowMinus1; ++k)
    {
        count = count - (1.0f / 60.0f) * 1.5f;
        if (!below0 && count < 0.0f)
            below0 = k;
        if (count < -1.0f)
            belowMinus1 = k;
    }
    EXPECT_EQ(below0, goFrame);
    EXPECT_EQ(belowMinus1, endFrame);
    // About 3.47 s from 5.2 to 0 and 0.67 s more to -1.
    EXPECT_NEAR(3.47f, float(goFrame) / 60.0f, 0.02f);
    EXPECT_NEAR(0.67f, float(endFrame - goFrame) / 60.0f, 0.02f);
    EXPECT_EQ((std::vector<std::string>{"countdown", "go"}), g_calls);
}

TEST(StateModeInternalCountdownTest, LightsFollowTheCount)
{
    struct Case
    {
        float count;
        unsigned int step;
    };
    // 4 all off, 2 one red, 1 two, 0 three, 3 go.
    const Case cases[] = {{5.2f, 4}, {3.01f, 4}, {3.0f, 2}, {2.5f, 2}, {2.0f, 1}, {1.5f, 1}, {1.0f, 0},
                          {0.01f, 0}, {0.0f, 3},  {-0.5f, 3}, {-1.5f, 3}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.count);
        EXPECT_EQ(c.step, StateModeInternalCountdown::GetLightStep(c.count));
    }
    EXPECT_FLOAT_EQ(1.5f, StateModeInternalCountdown::GetSpeedMul());
}

// The respot fades to black, holds one whole frame at black, and only then
// lets go; its exit fades back in.
TEST(StateModeInternalRespotTest, HoldsOneFrameAtBlackBeforeReturning)
{
    GlobalUI::Open();
    g_pGlobalUI->Init();
    RegisterFlowStates();
    StateMachine inner;
    ASSERT_NE(nullptr, inner.ReqGoto(23));
    inner.ProcessStateChanges();
    EXPECT_EQ(1.0f, g_pGlobalUI->GetFade()->m_fade.m_fTarget);
    unsigned int frames = 0;
    unsigned int blackAt = 0;
    while (inner.GetTop() && frames < 200)
    {
        g_pGlobalUI->Update(1.0f / 60.0f);
        ++frames;
        if (!blackAt && g_pGlobalUI->GetFade()->m_fade.m_fCurrent == 1.0f)
            blackAt = frames;
        inner.OnUpdate(1.0f / 60.0f);
    }
    // Half a second to black at 2 a second, then the frame held, then the return.
    EXPECT_NEAR(30.0f, float(blackAt), 1.0f);
    EXPECT_EQ(blackAt + 1, frames);
    EXPECT_EQ(0.0f, g_pGlobalUI->GetFade()->m_fade.m_fTarget);
    GlobalUI::Close();
}
}  // namespace
