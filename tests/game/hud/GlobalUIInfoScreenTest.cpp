/*
 * Runs the loading, pause and results screens against one small layout registered in memory, so
 * visibility, positions, fades and texts can be checked without a running race. Inputs go in as
 * touch events, a Back flag on the link and fields of a race subject. Results are read from the
 * controls, from the dynamic strings the screens write and from a log of the world actions they
 * ask for. The fixtures build on each other: the base one registers the layout and link, the next
 * adds a results screen and its subject, and the last adds save data and the global UI. A screen
 * has to be constructed after the base set-up, because it finds its controls in that layout.
 */
#include "game/hud/GlobalUIInfoScreenBase.h"

#include "engine/scene/KeSceneNodeUI.h"
#include "engine/ui/KeUIControlBase.h"
#include "game/hud/GlobalUI.h"
#include "game/hud/GlobalUIKeys.h"
#include "game/hud/GlobalUILoadingScreen.h"
#include "game/hud/HUDObjPause.h"
#include "game/hud/HUDObjResults.h"
#include "game/savedata/GameSaveData.h"
#include "game/savedata/GameSaveDataManager.h"
#include "game/savedata/GameSaveDataProgress.h"
#include "game/track/HUDSubject.h"
#include "tests/game/hud/GlobalUITestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace
{
typedef GlobalUITestContent C;

// Logs the race world's actions the screens take.
class WorldLink : public GlobalUITestLink
{
public:
    // Tests set the value to 0 to model having no race to act on; the default of 1 lets the
    // actions through.
    unsigned int GetWorldExists() override { return m_uWorld; }
    void WorldStart() override { m_log.push_back("start"); }
    void WorldQuit() override { m_log.push_back("quit"); }
    void WorldQuitToNextStage() override { m_log.push_back("next"); }
    void WorldRestart() override { m_log.push_back("restart"); }
    void WorldFailRetry() override { m_log.push_back("fail retry"); }
    void WorldFailQuit() override { m_log.push_back("fail quit"); }
    // The argument is dropped, so the log proves only which action ran, how often and in what
    // order.
    void WorldResume(float) override { m_log.push_back("resume"); }

    unsigned int m_uWorld = 1;
};

// Builds a container node for the layout. It is a text node with children, placed at the origin
// with a size of 400 by 100 unless the test needs real coordinates.
C::Node Group(const char* name, std::vector<C::Node> children, float x = 0.0f, float y = 0.0f, float w = 400.0f,
              float h = 100.0f)
{
    C::Node node = C::MakeNode(name, "text", x, y, w, h);
    node.m_children = std::move(children);
    return node;
}

// The info screen's layout with the controls the tests read, its role nodes
// and its button groups, and the texts and dynamic strings the screens write.
class GlobalUIInfoScreenTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        C content;
        // One tree carries the controls of the loading, pause and results screens together. Each
        // screen is built from it, and tests check with Find which parts that screen lacks.
        C::Node root = C::Canvas("info_screen");
        root.m_children.push_back(C::MakeNode("bg", "image", 0, 0, 1280, 720));
        root.m_children.push_back(Group("left", {C::MakeNode("stage_card", "text")}, 40, 70, 560, 470));
        root.m_children.push_back(Group("right", {}, 640, 70, 600, 470));
        root.m_children.push_back(
            Group("prerace_only", {Group("loadinggroup", {C::MakeNode("spinload", "image")}),
                                   C::MakeNode("loadingtext", "text")}));
        root.m_children.push_back(Group("pause_only", {Group("buttons_paused", {})}));
        root.m_children.push_back(Group("results_only",
                                        {Group("buttons_pass", {}), Group("buttons_pass_no_next", {}),
                                         Group("buttons_fail", {}),
                                         Group("times", {Group("move_our_time", {}), Group("penalty", {}),
                                                         Group("best_target", {})},
                                               0, 200),
                                         C::MakeNode("pentext", "text"), C::MakeNode("bestdelta", "text"),
                                         C::MakeNode("targetdelta", "text"), C::MakeNode("besttimep", "text"),
                                         C::MakeNode("difficulty_medal", "image")}));
        // The y of 560 is the bar's resting place. The loading test expects it to travel there
        // from the canvas bottom at 720, so changing this number changes the expected midpoint of
        // 640.
        root.m_children.push_back(Group("intro_bottom", {}, 240, 560));
        root.m_children.push_back(Group("buttongroup", {Group("buttons_intro", {})}));
        // The x and y of the two toggle buttons are repeated as literals in the tab test, which
        // checks that closing a tab puts them back exactly.
        root.m_children.push_back(C::MakeNode("toggletimes", "button", 0, 145, 40, 120));
        root.m_children.push_back(C::MakeNode("toggleoptions", "button", 0, 405, 40, 120));
        root.m_children.push_back(C::MakeNode("leaderboard", "image", 20, 100, 460, 520));
        root.m_children.push_back(C::MakeNode("optionspanel", "image", 20, 100, 460, 520));
        content.AddLayout("info_screen", root);
        content.AddString("LOADING_TEXT", "Loading...");
        content.AddString("NEXT_STAGE", "Next stage");
        content.AddString("NEXT_RALLY", "Next rally");
        m_pack = content.Register();
        const unsigned short empty[1] = {0};
        // Registers an empty entry for each key that GetStringIds lists, so Text can look a key up
        // even before a screen has written to it.
        const unsigned int* pIds = nullptr;
        const unsigned int count = GlobalUIKeys::GetStringIds(&pIds);
        for (unsigned int i = 0; i < count; ++i)
            g_pKeUIManager->AddDynamicString(pIds[i], empty);
        // The link is a member of the fixture while this pointer is static and outlives it, so
        // TearDown has to clear it before the fixture is destroyed.
        GlobalUI::ms_pLink = &m_link;
    }
    void TearDown() override { GlobalUI::ms_pLink = nullptr; }

    // Reads back what a screen last wrote under a key, narrowed so that it compares directly with
    // plain literals.
    static std::string Text(unsigned int key) { return C::Narrow(g_pKeUIManager->GetString(key)); }
    // One frame as the overlay runs it: the screen, then its tree's animations.
    static void Frame(HUDObjBase& screen, float dt)
    {
        // Tests that call Update directly, without this helper, leave out the second step, so they
        // see only what the screen itself changes.
        screen.Update(dt);
        if (screen.GetControl())
            screen.GetControl()->StartTraverseUpdate(dt);
    }
    // Runs whole frames of dt until about the given time has passed; the result is rounded to the
    // nearest frame rather than cut to the exact length.
    static void Frames(HUDObjBase& screen, float seconds, float dt = k_DT)
    {
        // The half-step margin keeps rounding in t from adding or losing a frame. With steps of
        // 1/64, 0.2 s gives 13 frames (0.203 s) and 0.3 s gives 19 (0.297 s); 1.0 s at 0.125 gives
        // exactly 8.
        for (float t = 0.0f; t < seconds - dt * 0.5f; t += dt)
            Frame(screen, dt);
    }
    // A step the timers count exactly.
    static constexpr float k_DT = 1.0f / 64.0f;
    // Returns the control's visible flag, or 0xFF when the screen has no such control. A missing
    // control therefore fails a check for 0 as well as one for 1, instead of passing as hidden.
    static unsigned int Visible(const HUDObjBase& screen, const char* name)
    {
        const KeUIControlBase* pControl = screen.Find(name);
        return pControl ? pControl->m_uVisible : 0xFFu;
    }
    // Sends only the event id, with a default touch and no control, so the tests depend on the id
    // alone to select the action.
    static void Touch(HUDObjBase& screen, unsigned int event) { screen.OnTouch(KeUITouch(), nullptr, event); }

    // Declared ahead of the pack because members are destroyed in reverse order: the pack goes
    // while the managers still exist.
    KeUITestManagers m_managers;
    std::unique_ptr<KeUITestPack> m_pack;
    WorldLink m_link;
};
}  // namespace

TEST(GlobalUIInfoScreenDifficultyTest, NextStopsAtHardAndPreviousAtEasy)
{
    struct Case
    {
        unsigned int from, next, previous;
    };
    // The row for 3 shows this is not a plain clamp to 0..2: next leaves 3 where it is, and
    // previous steps it down to 2.
    const Case cases[] = {{0, 1, 0}, {1, 2, 0}, {2, 2, 1}, {3, 3, 2}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.from);
        EXPECT_EQ(c.next, GlobalUIInfoScreenBase::GetNextDifficulty(c.from));
        EXPECT_EQ(c.previous, GlobalUIInfoScreenBase::GetPreviousDifficulty(c.from));
    }
}

TEST_F(GlobalUIInfoScreenTest, ShowAtOnceIsFullAndBackgroundOnlyFadesAtFourPerSecond)
{
    GlobalUILoadingScreen screen;
    ASSERT_NE(nullptr, screen.GetControl());
    screen.Show(0, 0);
    EXPECT_EQ(1.0f, screen.GetBackgroundAlpha());
    EXPECT_EQ(1.0f, screen.GetPanelAlpha());
    EXPECT_EQ(1.0f, screen.GetAlpha()) << "the panel fade is the object's alpha";
    EXPECT_EQ(1.0f, screen.Find("bg")->m_colour.c[3]);

    GlobalUILoadingScreen faded;
    faded.m_bHideWhenTransparent = 0;
    faded.Show(1, 1);
    // Fading in the background alone starts it from 0 and leaves the panel's target at 0, which is
    // why the panel is still at 0 further down.
    EXPECT_EQ(0.0f, faded.GetBackgroundAlpha());
    EXPECT_EQ(0.0f, faded.m_frontFade.m_fTarget);
    // At 4 per second, 0.1 s gives 0.4. The 13 frames that follow bring the total to about 0.3 s,
    // past the 0.25 s needed, so the alpha has stopped at exactly 1.
    faded.Update(0.1f);
    EXPECT_NEAR(0.4f, faded.GetBackgroundAlpha(), 1e-5f);
    EXPECT_NEAR(0.4f, faded.Find("bg")->m_colour.c[3], 1e-5f);
    EXPECT_EQ(0.0f, faded.GetPanelAlpha());
    Frames(faded, 0.2f);
    EXPECT_EQ(1.0f, faded.GetBackgroundAlpha()) << "covered after 0.25 s";

    // A fully shown panel sent away goes at 4 per second too.
    screen.Fadeout();
    // The first screen was shown at full, so 0.125 s at 4 per second takes panel and background
    // alike from 1 to 0.5.
    screen.Update(0.125f);
    EXPECT_NEAR(0.5f, screen.GetPanelAlpha(), 1e-5f);
    EXPECT_NEAR(0.5f, screen.GetBackgroundAlpha(), 1e-5f);
}

// The loading screen's background and side panels keep alphas of their own:
// its drawing is spared only once the panel and the background have both gone.
TEST_F(GlobalUIInfoScreenTest, TheLoadingScreenIsDrawnUntilItsBackgroundHasGoneToo)
{
    GlobalUILoadingScreen screen;
    screen.m_bHideWhenTransparent = 0;
    ASSERT_NE(nullptr, screen.GetSceneNode());
    screen.Show(1, 1);
    EXPECT_EQ(0.0f, screen.GetAlpha());
    screen.Update(0.1f);
    EXPECT_EQ(1u, screen.GetSceneNode()->GetDrawEnabled()) << "the background alone is coming in";
    // Showing at once puts both alphas back to full, so the fade below starts from 1 and 0.1 s
    // later about 0.6 is left, which still has to be drawn.
    screen.Show(0, 0);
    screen.Fadeout();
    screen.Update(0.1f);
    EXPECT_EQ(1u, screen.GetSceneNode()->GetDrawEnabled());
    Frames(screen, 0.3f);
    // Asserted first because the draw flag proves nothing unless both alphas have really reached
    // 0. By now about 0.4 s of fading has run, more than the 0.25 s it takes.
    ASSERT_EQ(0.0f, screen.GetPanelAlpha());
    ASSERT_EQ(0.0f, screen.GetBackgroundAlpha());
    EXPECT_EQ(0u, screen.GetSceneNode()->GetDrawEnabled());
}

TEST_F(GlobalUIInfoScreenTest, LoadingShowsTheTextUntilLoadedAndThenTheDifficultyBar)
{
    GlobalUILoadingScreen screen;
    screen.Reset();
    screen.Show(0, 0);
    screen.SetLoadStage(0);
    EXPECT_EQ("Loading...", Text(GlobalUIKeys::LOADING_TEXT));
    EXPECT_EQ(1u, Visible(screen, "loadinggroup"));
    EXPECT_EQ(0u, Visible(screen, "intro_bottom"));
    EXPECT_EQ(0u, Visible(screen, "buttongroup"));
    // Only the two low bits of the alignment are compared; they change from 1 while loading to 2
    // once loaded.
    EXPECT_EQ(1u, screen.Find("loadingtext")->m_uTextAlign & 3u);

    // Loading is marked as finished before the stage is set, and the stage call is then expected
    // to clear the text and swap the loading group for the difficulty bar and buttons.
    screen.SetLoaded();
    screen.SetLoadStage(3);
    EXPECT_EQ("", Text(GlobalUIKeys::LOADING_TEXT)) << "no loading text once loaded";
    EXPECT_EQ(0u, Visible(screen, "loadinggroup"));
    EXPECT_EQ(1u, Visible(screen, "intro_bottom"));
    EXPECT_EQ(1u, Visible(screen, "buttongroup"));
    EXPECT_EQ(2u, screen.Find("loadingtext")->m_uTextAlign & 3u);

    // After loading the background goes at 2 per second, the panel stays, and the
    // difficulty bar rises from the bottom edge once the background has gone.
    screen.FadeoutBG();
    // 0.25 s at 2 per second leaves the background at 0.5. The bar is then halfway between 720 and
    // its resting 560, which is 640.
    screen.Update(0.25f);
    EXPECT_NEAR(0.5f, screen.GetBackgroundAlpha(), 1e-5f);
    EXPECT_EQ(1.0f, screen.GetPanelAlpha());
    EXPECT_NEAR(640.0f, screen.Find("intro_bottom")->m_localTransform.m_fPositionY, 1e-3f) << "halfway up";
    // Another 19 frames bring the total to about 0.55 s, past the 0.5 s the background needs, so
    // bar and side panel are checked at rest. The left panel ends at 0.575 * 40 = 23.
    Frames(screen, 0.3f);
    EXPECT_NEAR(560.0f, screen.Find("intro_bottom")->m_localTransform.m_fPositionY, 1e-3f);
    EXPECT_NEAR(0.575f * 40.0f, screen.Find("left")->m_localTransform.m_fPositionX, 1e-3f)
        << "the left panel eases to 0.575 of its x";
}

TEST_F(GlobalUIInfoScreenTest, TheOpenTabsButtonClosesItAndRestoresTheButtons)
{
    GlobalUILoadingScreen screen;
    screen.Show(0, 0);
    screen.InitTabs(1, 0);
    KeUIControlBase* pTimes = screen.Find("toggletimes");
    KeUIControlBase* pOptions = screen.Find("toggleoptions");
    // The same event both opens and closes the tab, depending on whether that tab is already open.
    Touch(screen, GlobalUIInfoScreenBase::k_EVENT_TAB_TIMES);
    EXPECT_EQ(GlobalUIInfoScreenBase::TAB_TIMES, screen.m_tab);
    EXPECT_EQ(1u, Visible(screen, "leaderboard"));
    // The expected x is the button's own 0 plus the panel's width of 460, while its y must not
    // change.
    EXPECT_EQ(0.0f + 460.0f, pTimes->m_localTransform.m_fPositionX) << "against the open panel's right edge";
    EXPECT_EQ(145.0f, pTimes->m_localTransform.m_fPositionY);
    EXPECT_EQ(0u, pOptions->m_uVisible) << "the other tabs hide while one is open";

    Touch(screen, GlobalUIInfoScreenBase::k_EVENT_TAB_TIMES);
    EXPECT_EQ(GlobalUIInfoScreenBase::TAB_NONE, screen.m_tab);
    EXPECT_EQ(0u, Visible(screen, "leaderboard"));
    // Exact comparisons, because closing must restore the stored layout positions; any leftover
    // offset would build up each time the tab is toggled.
    EXPECT_EQ(0.0f, pTimes->m_localTransform.m_fPositionX);
    EXPECT_EQ(145.0f, pTimes->m_localTransform.m_fPositionY);
    EXPECT_EQ(1u, pTimes->m_uVisible);
    EXPECT_EQ(1u, pOptions->m_uVisible);
    EXPECT_EQ(405.0f, pOptions->m_localTransform.m_fPositionY);
}

TEST_F(GlobalUIInfoScreenTest, WhileFadingOnlyRaceAndThePressAreTaken)
{
    GlobalUILoadingScreen screen;
    screen.Show(0, 0);
    screen.InitTabs(1, 0);
    screen.Fadeout();
    screen.InitTabs(1, 0);
    // 0.05 s of a 0.25 s fade leaves the alpha near 0.8, so the screen is still in motion. The
    // assertion below guards this, since a settled screen would take the events.
    screen.Update(0.05f);
    ASSERT_FALSE(screen.GetIsSettled());
    // Each of these would leave a trace if it were taken, either a changed tab or an entry in the
    // log, so both are checked after the loop.
    for (unsigned int event : {GlobalUIInfoScreenBase::k_EVENT_TAB_TIMES, GlobalUIInfoScreenBase::k_EVENT_QUIT,
                               GlobalUIInfoScreenBase::k_EVENT_RETRY, GlobalUIInfoScreenBase::k_EVENT_NEXT_STAGE})
        Touch(screen, event);
    EXPECT_EQ(GlobalUIInfoScreenBase::TAB_NONE, screen.m_tab);
    EXPECT_TRUE(m_link.m_log.empty());
    Touch(screen, GlobalUIInfoScreenBase::k_EVENT_PRESS);
    EXPECT_EQ(1u, screen.m_pressHeld);
    Touch(screen, GlobalUIInfoScreenBase::k_EVENT_RACE);
    EXPECT_EQ(std::vector<std::string>{"start"}, m_link.m_log);
    EXPECT_EQ(0.0f, screen.m_bgFade.m_fTarget);
}

TEST_F(GlobalUIInfoScreenTest, TheButtonsPreviewIsFullForASecondThenFadesOverTheNext)
{
    GlobalUILoadingScreen screen;
    screen.Show(0, 0);
    // Option 12 must leave the timer alone while option 14 starts it at 2 seconds.
    screen.OnOptionChanged(12);
    EXPECT_EQ(0.0f, screen.m_buttonsPreviewTimer) << "not a control option";
    screen.OnOptionChanged(14);
    EXPECT_EQ(2.0f, screen.m_buttonsPreviewTimer);
    // Steps of 0.125 are exact in binary. Eight frames take the timer from 2 to 1 and four more to
    // 0.5; the last eight would reach -0.5 if it were not held at 0. Only the timer is checked
    // here, not the alpha drawn from it.
    Frames(screen, 1.0f, 0.125f);
    EXPECT_NEAR(1.0f, screen.m_buttonsPreviewTimer, 1e-5f);
    Frames(screen, 0.5f, 0.125f);
    EXPECT_NEAR(0.5f, screen.m_buttonsPreviewTimer, 1e-5f);
    Frames(screen, 1.0f, 0.125f);
    EXPECT_EQ(0.0f, screen.m_buttonsPreviewTimer) << "never below 0";
}

TEST_F(GlobalUIInfoScreenTest, BackLeavesTheLoadingScreenOnlyOnceLoadedAndShown)
{
    GlobalUILoadingScreen screen;
    screen.Reset();
    screen.Show(0, 0);
    // Back stays pressed for the whole test, so each Update would quit if its conditions allowed
    // it. Only the missing load and then the missing world hold it back.
    m_link.m_uBack = 1;
    screen.Update(0.01f);
    EXPECT_TRUE(m_link.m_log.empty()) << "still loading";
    screen.SetLoaded();
    m_link.m_uWorld = 0;
    screen.Update(0.01f);
    EXPECT_TRUE(m_link.m_log.empty()) << "no race world";
    m_link.m_uWorld = 1;
    screen.Update(0.01f);
    EXPECT_EQ(std::vector<std::string>{"quit"}, m_link.m_log);
}

TEST_F(GlobalUIInfoScreenTest, ThePauseActsOnlyOnceFadedOut)
{
    // Built from the shared layout, yet the loading screen's background, bottom bar and loading
    // group cannot be found in it, while its own button group can.
    HUDObjPause pause("info_screen");
    ASSERT_NE(nullptr, pause.GetControl());
    EXPECT_EQ(nullptr, pause.Find("bg")) << "the race stays visible behind it";
    EXPECT_EQ(nullptr, pause.Find("intro_bottom"));
    EXPECT_EQ(nullptr, pause.Find("loadinggroup"));
    EXPECT_NE(nullptr, pause.Find("buttons_paused"));

    // Instantly: full in the frame it is shown.
    pause.m_showInstantly = 1;
    pause.SetTargetAlpha(1.0f, 1);
    pause.Update(1.0f / 60.0f);
    EXPECT_EQ(1.0f, pause.GetAlpha());
    EXPECT_EQ(0u, pause.m_showInstantly) << "the next pause fades in again";

    // Back resumes, but only after the 0.25 s fade-out.
    m_link.m_uBack = 1;
    // This frame only records the action and starts the fade; its own 0.0625 s does not count.
    // Four further steps of 0.0625 s make up the 0.25 s, and the resume is logged on the fourth.
    pause.Update(0.0625f);
    // Released after one frame so that Back does not act again on later frames.
    m_link.m_uBack = 0;
    EXPECT_EQ(HUDObjPause::ACTION_RESUME, pause.m_pendingAction);
    for (int i = 0; i < 3; ++i)
        pause.Update(0.0625f);
    EXPECT_TRUE(m_link.m_log.empty()) << "0.1875 s in, still fading";
    pause.Update(0.0625f);
    EXPECT_EQ(std::vector<std::string>{"resume"}, m_link.m_log);

    // A second appearance fades in; retry and quit take the fail paths.
    pause.SetTargetAlpha(0.0f, 1);
    // Going to 0 first makes the next call count as a new appearance rather than a continuation of
    // the one that has just ended.
    pause.SetTargetAlpha(1.0f, 1);
    pause.Update(0.125f);
    EXPECT_NEAR(0.5f, pause.GetPanelAlpha(), 1e-5f);
    Touch(pause, GlobalUIInfoScreenBase::k_EVENT_RETRY);
    EXPECT_EQ(HUDObjPause::ACTION_NONE, pause.m_pendingAction) << "ignored while fading in";
    // With the 0.125 s already run, these 13 frames pass the 0.25 s fade-in, so the screen is
    // settled and now accepts the retry it ignored before.
    Frames(pause, 0.2f);
    Touch(pause, GlobalUIInfoScreenBase::k_EVENT_RETRY);
    Touch(pause, GlobalUIInfoScreenBase::k_EVENT_QUIT);
    EXPECT_EQ(HUDObjPause::ACTION_RETRY, pause.m_pendingAction) << "one action at a time";
    Frames(pause, 0.3f);
    // The log is not cleared between the two parts, so the earlier resume is still in front. The
    // single new entry shows that the quit pressed after the retry was dropped.
    EXPECT_EQ((std::vector<std::string>{"resume", "fail retry"}), m_link.m_log);
}

namespace
{
// A results screen over a subject the tests set.
class GlobalUIResultsTest : public GlobalUIInfoScreenTest
{
protected:
    void SetUp() override
    {
        // The base set-up has to come first, since the results screen is constructed from the
        // layout registered there.
        GlobalUIInfoScreenTest::SetUp();
        m_pResults = std::make_unique<HUDObjResults>("info_screen");
    }
    void TearDown() override
    {
        // The screen is destroyed before the base clears the link, so it does not outlive the
        // set-up it was built on.
        m_pResults.reset();
        GlobalUIInfoScreenTest::TearDown();
    }
    // Makes the results appear with the given times and can be called repeatedly on the same
    // screen. The subject is filled in before the alpha calls because appearing sets the result
    // state, texts and buttons at once; tests read them without running a frame.
    void Start(float timer, float penalty, float target, float best, unsigned int complete = 1)
    {
        m_subject.m_fTimer = timer;
        m_subject.m_fTimeAmend = penalty;
        m_subject.m_fTargetTime = target;
        m_subject.m_fStageBestTime = best;
        m_subject.m_bWillCompleteStage = complete;
        m_results().m_pSubject = &m_subject;
        // Drops to 0 before rising to 1 so that a second Start in the same test is a fresh
        // appearance and sets everything up again.
        m_results().SetTargetAlpha(0.0f, 1);
        m_results().SetTargetAlpha(1.0f, 1);
    }
    HUDObjResults& m_results() { return *m_pResults; }
    // Seconds the screen stays in the state it is in, at steps of dt.
    float TimeIn(float dt)
    {
        // Counts the frame in which the state changes too. Steps of 1/64 add up without rounding,
        // so 128 frames are exactly 2.0 and callers can compare for equality.
        const auto state = m_results().m_resultState;
        float seconds = 0.0f;
        // The 20 s limit turns a state that does not end into a failed comparison instead of an
        // endless loop.
        while (m_results().m_resultState == state && seconds < 20.0f)
        {
            Frame(m_results(), dt);
            seconds += dt;
        }
        return seconds;
    }
    // Compares only the red and green channels, leaving blue and alpha out.
    static bool IsColour(const KeUIControlBase* pControl, const float* rgba)
    {
        return pControl->m_colour.c[0] == rgba[0] && pControl->m_colour.c[1] == rgba[1];
    }

    // Owned by the fixture and only pointed to by the screen. It is declared before the screen so
    // that it is destroyed after it.
    HUDSubject m_subject;
    std::unique_ptr<HUDObjResults> m_pResults;
};
}  // namespace

TEST_F(GlobalUIResultsTest, NoPenaltyGoesStraightToTheEnd)
{
    Start(40.0f, 0.0f, 45.0f, 41.0f);
    // Checked straight after Start: with a penalty of 0 the view and count states are skipped and
    // the total already shows the plain timer.
    EXPECT_EQ(GlobalUIInfoScreenBase::RESULT_FINISHED, m_results().m_resultState);
    EXPECT_EQ(0u, Visible(m_results(), "penalty"));
    EXPECT_EQ("0:40:000", Text(GlobalUIKeys::RESULT_TOTAL_TIME));
    EXPECT_EQ(GlobalUIInfoScreenBase::BUTTONS_PASS_NO_NEXT, m_results().m_buttonType) << "no progress: no next stage";
    EXPECT_EQ(1u, Visible(m_results(), "buttons_pass_no_next"));
    EXPECT_EQ(0u, Visible(m_results(), "buttons_fail"));
}

TEST_F(GlobalUIResultsTest, ThePenaltyCountLastsItsClampedLength)
{
    struct Case
    {
        float penalty, count;
        const float* colour;
    };
    // The count lasts as many seconds as the size of the penalty, held between 0.5 and 2: 0.2
    // gives 0.5 and 7 gives 2. The sign is ignored for the length, as -3 also gives 2, but it
    // selects the colour, red for added time and green for time taken off.
    const Case cases[] = {{0.2f, 0.5f, GlobalUIInfoScreenBase::k_RED},
                          {7.0f, 2.0f, GlobalUIInfoScreenBase::k_RED},
                          {-3.0f, 2.0f, GlobalUIInfoScreenBase::k_GREEN}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.penalty);
        Start(40.0f, c.penalty, 45.0f, 41.0f);
        ASSERT_EQ(GlobalUIInfoScreenBase::RESULT_PENALTY_VIEW, m_results().m_resultState);
        EXPECT_EQ(1u, Visible(m_results(), "penalty"));
        EXPECT_TRUE(IsColour(m_results().Find("pentext"), c.colour));
        EXPECT_EQ(2.0f, TimeIn(k_DT)) << "the penalty view";
        ASSERT_EQ(GlobalUIInfoScreenBase::RESULT_PENALTY_COUNT, m_results().m_resultState);
        // Halfway through the count, half the penalty is in the total and half still shows.
        const float half = c.count * 0.5f;
        Frames(m_results(), half);
        KeStringT<char> expected;
        // The timer passed in leaves the penalty out, and the count moves it across. For 7 s,
        // halfway through, the total reads 40 + 7 - 3.5 = 43.5 while 3.5 is still shown as
        // penalty, so the two texts add up to 47 throughout.
        GlobalUI::FormatTime(expected, 40.0f + c.penalty - c.penalty * 0.5f, 1, 0, 0);
        EXPECT_EQ(std::string(expected.GetText()), Text(GlobalUIKeys::RESULT_TOTAL_TIME));
        GlobalUI::FormatTime(expected, c.penalty * 0.5f, 1, 0, 0);
        EXPECT_EQ(std::string(expected.GetText()), Text(GlobalUIKeys::RESULT_PENALTY_TIME));
        EXPECT_EQ(c.count - half, TimeIn(k_DT)) << "the count";
        EXPECT_EQ(GlobalUIInfoScreenBase::RESULT_AFTER_COUNT, m_results().m_resultState);
        EXPECT_EQ(0.5f, TimeIn(k_DT));
        // A further second is enough to pass through whatever follows the half-second pause; the
        // total must then hold the whole penalty.
        Frames(m_results(), 1.0f);
        EXPECT_EQ(GlobalUIInfoScreenBase::RESULT_FINISHED, m_results().m_resultState);
        GlobalUI::FormatTime(expected, 40.0f + c.penalty, 1, 0, 0);
        EXPECT_EQ(std::string(expected.GetText()), Text(GlobalUIKeys::RESULT_TOTAL_TIME));
    }
}

TEST_F(GlobalUIResultsTest, PressesRunTheCountFourTimesFaster)
{
    Start(40.0f, 7.0f, 45.0f, 41.0f);
    float seconds = 0.0f;
    // The press is sent again before each frame because Update uses it up. At four times the speed
    // the 2 s view takes 32 frames, or 0.5 s, and the 5 s limit keeps a stuck state from hanging
    // the test.
    while (m_results().m_resultState == GlobalUIInfoScreenBase::RESULT_PENALTY_VIEW && seconds < 5.0f)
    {
        Touch(m_results(), GlobalUIInfoScreenBase::k_EVENT_PRESS);
        Frame(m_results(), k_DT);
        seconds += k_DT;
    }
    EXPECT_EQ(0.5f, seconds);
    EXPECT_EQ(0u, m_results().m_pressHeld) << "a press lasts one frame";
    EXPECT_EQ(2.0f, TimeIn(k_DT)) << "without presses, the normal speed";
}

TEST_F(GlobalUIResultsTest, BestAndTargetLines)
{
    struct Case
    {
        float timer, target, best;
        const char* bestText;
        const char* targetDelta;
        unsigned int deltaRed, newBest, bestDeltaShown;
    };
    // A best of 0 means no time is stored, so dashes are shown, the run is a new best and there is
    // no difference to give. In the second row the run equals the stored 40 s and still counts as
    // a new best, while 40 - 38.5 misses the target by 1.5 s and turns red. In the third, 39 s
    // stands and the run beats its target by 1.5 s.
    const Case cases[] = {
        {40.0f, 45.0f, 0.0f, "- : - - : - - -", "-0:05:000", 0, 1, 0},
        {40.0f, 38.5f, 40.0f, "0:40:000", "+ 0:01:500", 1, 1, 1},
        {40.0f, 41.5f, 39.0f, "0:39:000", "-0:01:500", 0, 0, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.best);
        Start(c.timer, 0.0f, c.target, c.best);
        EXPECT_EQ(c.bestText, Text(GlobalUIKeys::RESULT_BEST_TIME));
        EXPECT_EQ(c.targetDelta, Text(GlobalUIKeys::RESULT_TARGET_DELTA));
        EXPECT_TRUE(IsColour(m_results().Find("targetdelta"),
                             c.deltaRed ? GlobalUIInfoScreenBase::k_RED : GlobalUIInfoScreenBase::k_GREEN));
        EXPECT_EQ(c.newBest, Visible(m_results(), "besttimep"));
        EXPECT_EQ(c.bestDeltaShown, Visible(m_results(), "bestdelta"));
    }
}

TEST_F(GlobalUIResultsTest, ASecondCoinPopsTheMedal)
{
    // The coin counts must be in place before Start, which compares them as the screen appears.
    // The medal pops only when the count has grown since the start of the stage.
    m_subject.m_uStageCoinsAtStart = 1;
    m_subject.m_uStageCoins = 2;
    Start(40.0f, 0.0f, 45.0f, 41.0f);
    const KeUIControlBase* pMedal = m_results().Find("difficulty_medal");
    EXPECT_EQ(1u, pMedal->m_uVisible);
    // The texture is picked by the number of coins less one, so two coins use entry 1.
    EXPECT_EQ(GlobalUIInfoScreenBase::k_COMPLETED_DIFF[1], pMedal->m_uTextureHash);
    EXPECT_EQ(2.5f, pMedal->m_localTransform.m_fScaleX);
    EXPECT_EQ(1.0f, pMedal->m_fScaleTarget);
    EXPECT_EQ(0.0f, pMedal->m_colour.c[3]) << "fading in";

    m_subject.m_uStageCoinsAtStart = 2;
    // Same total but nothing gained, so the medal keeps its texture and sits at its final scale at
    // once. The pointer from above stays valid because Start reuses the screen.
    Start(40.0f, 0.0f, 45.0f, 41.0f);
    EXPECT_EQ(1.0f, pMedal->m_localTransform.m_fScaleX) << "a coin won before shows still";
    EXPECT_EQ(GlobalUIInfoScreenBase::k_COMPLETED_DIFF[1], pMedal->m_uTextureHash);

    m_subject.m_uStageCoinsAtStart = m_subject.m_uStageCoins = 0;
    Start(40.0f, 0.0f, 45.0f, 41.0f);
    EXPECT_EQ(0u, pMedal->m_uVisible);
}

TEST_F(GlobalUIResultsTest, AFailedRunShowsTheFailButtonsAndBackQuits)
{
    Start(40.0f, 0.0f, 45.0f, 41.0f, 0);
    EXPECT_EQ(GlobalUIInfoScreenBase::BUTTONS_FAIL, m_results().m_buttonType);
    EXPECT_EQ(1u, Visible(m_results(), "buttons_fail"));
    EXPECT_EQ(nullptr, m_results().Find("buttons_paused"));
    // Lets the 0.25 s fade-in finish first, so that Back meets a settled screen.
    Frames(m_results(), 0.3f);
    m_link.m_uBack = 1;
    // Back is held over both updates, yet a single quit is logged. Together they last only 0.02 s,
    // so unlike the pause screen the results act as the fade starts, not after it.
    m_results().Update(0.01f);
    m_results().Update(0.01f);
    EXPECT_EQ(std::vector<std::string>{"quit"}, m_link.m_log) << "once, as the panel goes";
}

namespace
{
// The results screen over the save data's own tables: Training Ground (one
// stage without a goal) leads on to the Pinewood rally.
class GlobalUIResultsProgressTest : public GlobalUIResultsTest
{
protected:
    void SetUp() override
    {
        GlobalUIResultsTest::SetUp();
        // The save data is opened and reset before the global UI opens, and TearDown closes them
        // in the opposite order. The results screen already exists by then, so it has to look at
        // progress when it appears, not when it is built.
        GameSaveDataManager::Open();
        g_pGameSaveDataManager->ResetSaveData();
        GameSaveDataProgress& progress = *g_pGameSaveDataManager->GetSaveData()->GetProgress();
        // Rally 0, stage 0 is the single stage of the first rally, so finishing it leads to
        // another rally rather than another stage.
        progress.m_uLastRally = 0;
        progress.m_uLastStage = 0;
        GlobalUI::Open();
    }
    void TearDown() override
    {
        GlobalUI::Close();
        GameSaveDataManager::Close();
        GlobalUIResultsTest::TearDown();
    }
};
}  // namespace

TEST_F(GlobalUIResultsProgressTest, AStageWithoutAGoalAlwaysOffersNoNextStage)
{
    g_pGlobalUI->m_stage.m_hasAGoal = 0;
    // Both outcomes are tried because the missing goal has to outweigh the completion flag: even a
    // run marked as not completed gets these buttons and not the fail ones.
    for (unsigned int complete : {0u, 1u})
    {
        SCOPED_TRACE(complete);
        Start(40.0f, 0.0f, 45.0f, 41.0f, complete);
        EXPECT_EQ(GlobalUIInfoScreenBase::BUTTONS_PASS_NO_NEXT, m_results().m_buttonType);
    }
}

TEST_F(GlobalUIResultsProgressTest, ARallysLastStageLabelsTheNextRally)
{
    g_pGlobalUI->m_stage.m_hasAGoal = 1;
    Start(40.0f, 0.0f, 45.0f, 41.0f, 1);
    EXPECT_EQ(GlobalUIInfoScreenBase::BUTTONS_PASS, m_results().m_buttonType);
    EXPECT_EQ(1u, Visible(m_results(), "buttons_pass"));
    // The completed stage was its rally's last, so the label names the next rally; the "Next
    // stage" text is also registered, which makes a wrong choice show up here.
    EXPECT_EQ("Next rally", Text(GlobalUIKeys::RESULT_NEXT_LABEL));
    // The same stage not completed falls back to the fail buttons, although a next rally exists.
    Start(40.0f, 0.0f, 45.0f, 41.0f, 0);
    EXPECT_EQ(GlobalUIInfoScreenBase::BUTTONS_FAIL, m_results().m_buttonType);
}
