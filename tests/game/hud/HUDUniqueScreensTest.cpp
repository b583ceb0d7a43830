/*
 * Drives the intro, pause and results screens, all built from one shared layout, through touches,
 * the Back press and timed updates. What a screen asks of the race ends up in ScreenLink's log, so
 * a test compares that log with the calls it expects and sees when they came. The screens reach
 * their surroundings through globals: two link pointers, the UI manager and the save data manager.
 * SetUp puts these in place before a screen is made, and TearDown closes the save data and clears
 * the links. A full fade takes 0.25 s, which is why the tests run 0.25 or 0.3 s to get past one.
 */
#include "game/hud/HUDObjUniqueIntro.h"
#include "game/hud/HUDObjUniquePause.h"
#include "game/hud/HUDObjUniqueResults.h"

#include "engine/core/KeNameHash.h"
#include "engine/ui/KeUIManager.h"
#include "game/hud/GlobalUI.h"
#include "game/hud/GlobalUIKeys.h"
#include "game/hud/HUDLink.h"
#include "game/hud/UniqueScreenKeys.h"
#include "game/savedata/GameSaveData.h"
#include "game/savedata/GameSaveDataManager.h"
#include "game/savedata/GameSaveDataProgress.h"
#include "game/track/HUDSubject.h"
#include "tests/game/hud/GlobalUITestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
// The race world's side of the screens, logged.
class ScreenLink : public HUDLink
{
public:
    unsigned int GetWorldExists() override { return 1; }
    void Start() override { m_log.push_back("start"); }
    void Restart() override { m_log.push_back("restart"); }
    void Quit() override { m_log.push_back("quit"); }
    void FailRetry() override { m_log.push_back("fail retry"); }
    void FailQuit() override { m_log.push_back("fail quit"); }
    // Cuts the delay to three characters so logs compare as text: 0.5 prints as "0.500000" and is
    // logged as "resume 0.5".
    void Resume(float delay) override { m_log.push_back("resume " + std::to_string(delay).substr(0, 3)); }
    unsigned int GetIsTutorial() override { return m_uTutorial; }
    std::vector<std::string> m_log;
    // Stays 0 in these tests, so the intro is expected to show its race buttons and not the
    // tutorial ones.
    unsigned int m_uTutorial = 0;
};

// One "unique_screen" layout with every node the three screens share or keep
// for themselves, the texts they fill, and the links they act through.
class HUDUniqueScreensTest : public ::testing::Test
{
protected:
    typedef GlobalUITestContent C;
    void SetUp() override
    {
        C content;
        C::Node root = C::Canvas("unique_screen");
        // The anchor is as wide as the canvas, 1280, and the slide-in test relies on that width
        // for its offset.
        C::Node anchor = C::MakeNode("anchor", "text", 0, 0, 1280, 720);
        for (const char* panel : GlobalUIUniqueInfoBase::k_SCREEN_NODES)
            anchor.m_children.push_back(C::MakeNode(panel, "image", 250, 270, 780, 300));
        // Each toggle uses its event string as its node name too. They are stacked 70 apart from y
        // 220, so the second sits at 290.
        for (unsigned int i = 0; i < GlobalUIUniqueInfoBase::k_SCREEN_COUNT; ++i)
            anchor.m_children.push_back(C::Button(GlobalUIUniqueInfoBase::k_TOGGLE_EVENTS[i],
                                                  GlobalUIUniqueInfoBase::k_TOGGLE_EVENTS[i], 30, 220 + 70 * i));
        for (const char* node : {"passed", "failed", "besttimep", "paused_banner", "results_banner", "description",
                                 "target_prompt", "description_prompt", "result_target", "result_time"})
            anchor.m_children.push_back(C::MakeNode(node, "text"));
        C::Node results = C::MakeNode("results", "text");
        // A child of "results", so it can be hidden on its own while the rest of that node stays,
        // as the championship totals do.
        results.m_children.push_back(C::MakeNode("buttons_results_social", "text"));
        anchor.m_children.push_back(results);
        C::Node intro = C::MakeNode("buttons_intro", "text");
        intro.m_children.push_back(C::Button("race", "race", 990, 630));
        anchor.m_children.push_back(intro);
        anchor.m_children.push_back(C::MakeNode("buttons_tutorial", "text"));
        C::Node paused = C::MakeNode("buttons_paused", "text");
        paused.m_children.push_back(C::Button("resume", "resume", 990, 630));
        anchor.m_children.push_back(paused);
        C::Node buttonsResults = C::MakeNode("buttons_results", "text");
        buttonsResults.m_children.push_back(C::Button("results_quit", "quit_button", 990, 630));
        anchor.m_children.push_back(buttonsResults);
        root.m_children.push_back(anchor);
        // A child of the root and not of the anchor, so the sliding frame does not carry the
        // driving buttons with it.
        C::Node controls = C::MakeNode("controls", "text", 0, 0, 1280, 720);
        controls.m_children.push_back(C::MakeNode("anchorleft", "image", 32, 540, 300, 150));
        controls.m_children.push_back(C::MakeNode("anchorright", "image", 1248, 540, 300, 150));
        root.m_children.push_back(controls);
        content.AddLayout("unique_screen", root);
        content.AddString("UNIQUE_PENALTY_FORMAT", "Penalty %s");
        content.AddString("UNIQUE_TIME_LABEL", "Time");
        content.AddString("UNIQUE_PASSED_TEXT", "Passed");
        content.AddString("UNIQUE_FAILED_TEXT", "Failed");
        m_pack = content.Register();
        // The ids the screens write their texts to are added up front, so that each write and each
        // Text call has an entry to work on.
        for (unsigned int id : {UniqueScreenKeys::UNIQUE_BEST_TIME, UniqueScreenKeys::UNIQUE_PENALTY,
                                UniqueScreenKeys::UNIQUE_RESULT_VALUE, UniqueScreenKeys::UNIQUE_RESULT_LABEL,
                                UniqueScreenKeys::UNIQUE_RESULTS_RESULT, UniqueScreenKeys::UNIQUE_RESULTS_TITLE,
                                UniqueScreenKeys::UNIQUE_TYPE_DESCRIPTION})
        {
            const unsigned short empty[1] = {0};
            g_pKeUIManager->AddDynamicString(id, empty);
        }
        // Both links point at members of this fixture and must be in place before a test
        // constructs a screen.
        GlobalUI::ms_pLink = &m_presses;
        HUDLink::ms_pLink = &m_world;
        // Open comes first because the next line uses the global manager; the reset gives each
        // test the same starting progress.
        GameSaveDataManager::Open();
        g_pGameSaveDataManager->ResetSaveData();
    }
    void TearDown() override
    {
        GameSaveDataManager::Close();
        // The links would otherwise keep pointing at fixture members that are gone after the test.
        HUDLink::ms_pLink = nullptr;
        GlobalUI::ms_pLink = nullptr;
    }
    static std::string Text(unsigned int id) { return C::Narrow(g_pKeUIManager->GetString(id)); }
    // Frames of the screen for seconds, nothing pressed.
    static void Run(HUDObjBase& screen, float seconds)
    {
        // Steps of 1/60 s, as in play, so that work done on the frame after a fade ends also gets
        // its turn. The float sum may add one frame, so callers leave some slack.
        for (float t = 0.0f; t < seconds; t += 1.0f / 60.0f)
            screen.Update(1.0f / 60.0f);
    }
    // Back is down for exactly one frame and released again, so a later Run does not press it a
    // second time.
    void Frame(HUDObjBase& screen, unsigned int back = 0)
    {
        m_presses.m_uBack = back;
        screen.Update(1.0f / 60.0f);
        m_presses.m_uBack = 0;
    }
    // The touch and the control are blank: the screens are driven here by the hash of the event
    // name alone.
    static void Touch(HUDObjBase& screen, const char* event)
    {
        screen.OnTouch(KeUITouch(), nullptr, KeNameHash(event));
    }

    KeUITestManagers m_managers;
    std::unique_ptr<KeUITestPack> m_pack;
    GlobalUITestLink m_presses;
    ScreenLink m_world;
    HUDSubject m_subject;
};
}  // namespace

// Each screen keeps its own nodes and leaves out the other two's.
TEST_F(HUDUniqueScreensTest, EachScreenBuildsTheSharedLayoutWithoutTheOthersNodes)
{
    // All three are alive together, so leaving nodes out of one must not take them from the layout
    // the others use.
    HUDObjUniqueIntro intro("unique_screen");
    HUDObjUniquePause pause("unique_screen");
    HUDObjUniqueResults results("unique_screen");
    struct Row
    {
        const char* node;
        unsigned int intro, pause, results;
    };
    // A 1 means the screen must have the node, a 0 that Find must return nothing. Only "anchor" is
    // in all three, and "controls" is in the two that can preview the driving buttons.
    const Row rows[] = {
        {"buttons_intro", 1, 0, 0},  {"buttons_tutorial", 1, 0, 0}, {"description", 1, 0, 0},
        {"buttons_paused", 0, 1, 0}, {"paused_banner", 0, 1, 0},    {"buttons_results", 0, 0, 1},
        {"results", 0, 0, 1},        {"besttimep", 0, 0, 1},        {"controls", 1, 1, 0},
        {"anchor", 1, 1, 1},
    };
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.node);
        EXPECT_EQ(r.intro, intro.Find(r.node) ? 1u : 0u);
        EXPECT_EQ(r.pause, pause.Find(r.node) ? 1u : 0u);
        EXPECT_EQ(r.results, results.Find(r.node) ? 1u : 0u);
    }
}

// A toggle opens its panel and closes it when touched again; another toggle
// switches panels directly. The frame slides in from the left as the screen
// fades in; "race" hides the intro and starts the race.
TEST_F(HUDUniqueScreensTest, TogglesOpenCloseAndSwitchPanelsAndRaceStarts)
{
    HUDObjUniqueIntro intro("unique_screen");
    intro.SetTargetAlpha(1.0f, 0);
    // At 4 per second, 0.125 s gives alpha 0.5, so the anchor still lies half of its 1280 to the
    // left: -640.
    intro.Update(0.125f);
    EXPECT_FLOAT_EQ(-640.0f, intro.m_pAnchor->m_localTransform.m_fPositionX) << "half faded in, half off the left";
    // Finishes the fade, since touches do nothing on a screen that is fading out and the checks
    // below want a settled one.
    Run(intro, 0.25f);
    EXPECT_EQ(unsigned(GlobalUIUniqueInfoBase::SCREEN_STAGE_INFO), intro.GetSelectedScreen()) << "the default panel";
    Touch(intro, "toggle_stageinfo");
    EXPECT_EQ(unsigned(GlobalUIUniqueInfoBase::SCREEN_NONE), intro.GetSelectedScreen());
    Touch(intro, "toggle_leaderboard");
    EXPECT_EQ(unsigned(GlobalUIUniqueInfoBase::SCREEN_LEADERBOARD), intro.GetSelectedScreen());
    Touch(intro, "toggle_tuning");
    EXPECT_EQ(unsigned(GlobalUIUniqueInfoBase::SCREEN_TUNING), intro.GetSelectedScreen());
    // Choosing another toggle must hide the old panel's node as well as change the selected
    // number.
    EXPECT_EQ(0u, intro.m_pScreens[GlobalUIUniqueInfoBase::SCREEN_LEADERBOARD]->m_uVisible);

    EXPECT_EQ(1u, intro.Find("buttons_intro")->m_uVisible);
    EXPECT_EQ(0u, intro.Find("buttons_tutorial")->m_uVisible);
    Touch(intro, "race");
    EXPECT_EQ(0.0f, intro.GetTargetAlpha());
    // The first touch already set the target to 0, so this one is dropped and the log holds a
    // single "start".
    Touch(intro, "race");
    const std::vector<std::string> expected = {"start"};
    EXPECT_EQ(expected, m_world.m_log) << "a fading screen takes no touches";
}

// Back closes an open panel first; the next Back resumes, but only once the
// pause has faded out, and with the race held half a second more. A "no" to
// the retry question keeps the pause; a "yes" retries after the fade.
TEST_F(HUDUniqueScreensTest, ThePauseActsOnlyOnceItHasFadedOut)
{
    HUDObjUniquePause pause("unique_screen");
    pause.SetTargetAlpha(1.0f, 1);
    // The pause opens with a panel selected, which is why the first Back below closes that panel
    // and does not resume.
    ASSERT_EQ(1u, pause.HasSelectedScreen());
    Frame(pause, 1);
    EXPECT_EQ(0u, pause.HasSelectedScreen());
    EXPECT_TRUE(m_world.m_log.empty());
    Frame(pause, 1);
    // Back only records the action and starts the fade; the link is called when the fade is over.
    EXPECT_EQ(unsigned(HUDObjUniquePause::ACTION_RESUME), pause.m_uPendingAction);
    // A third Back during the fade must neither hurry the resume nor add another: the log below
    // holds exactly one.
    Frame(pause, 1);
    EXPECT_TRUE(m_world.m_log.empty()) << "still fading";
    // 0.3 s is longer than the 0.25 s fade, so the pending action has run and been cleared by the
    // end.
    Run(pause, 0.3f);
    EXPECT_EQ(std::vector<std::string>{"resume 0.5"}, m_world.m_log);
    EXPECT_EQ(0u, pause.m_uPendingAction);

    m_world.m_log.clear();
    pause.SetTargetAlpha(1.0f, 1);
    // The answer is 1 for no and 0 for yes. The handler takes the screen as its first argument, as
    // a plain callback would.
    HUDObjUniquePause::OnModalRetry(&pause, 1);
    Run(pause, 0.3f);
    EXPECT_EQ(1.0f, pause.GetAlpha()) << "no keeps the pause as it was";
    HUDObjUniquePause::OnModalRetry(&pause, 0);
    Run(pause, 0.3f);
    // No frame runs after this answer, so the log must still hold the retry alone: quitting does
    // not act inside the call.
    HUDObjUniquePause::OnModalQuit(&pause, 0);
    EXPECT_EQ(std::vector<std::string>{"fail retry"}, m_world.m_log);
}

// The count-up's length: 0.2 s without a penalty, 2 s from 4 s of penalty on.
TEST_F(HUDUniqueScreensTest, TheCountUpLastsLongerForALargerPenalty)
{
    const struct
    {
        // Between 0.2 s and 4 s of penalty the length rises in a straight line from 0.2 to 2 s,
        // and it is held at the ends. For 3 s: 0.2 + 1.8 * 2.8 / 3.8 = 1.526 s.
        float penalty, seconds;
    } cases[] = {{0.0f, 0.2f}, {0.2f, 0.2f}, {3.0f, 0.2f + 1.8f * 2.8f / 3.8f}, {4.0f, 2.0f}, {10.0f, 2.0f}};
    for (const auto& c : cases)
        EXPECT_NEAR(c.seconds, HUDObjUniqueResults::GetCountDuration(c.penalty), 1e-5f) << c.penalty;
}

// With a 3 s penalty nothing moves for a second, then the penalty counts into
// the time; at the end the first run's new-best stamp drops from 10 and the
// banner shows. Without a penalty the final time shows at once.
TEST_F(HUDUniqueScreensTest, ResultsCountThePenaltyIntoTheTimeAfterASecond)
{
    HUDObjUniqueResults results("unique_screen");
    // The screen reads its times from the subject, so this is set by hand before it is shown.
    results.m_pSubject = &m_subject;
    m_subject.m_fTimer = 40.0f;
    m_subject.m_fTimeAmend = 3.0f;
    // A best time of 0 stands for no earlier run: the text shows dashes, and whatever time is
    // reached counts as a new best.
    m_subject.m_fStageBestTime = 0.0f;
    m_subject.m_bWillCompleteStage = 1;
    results.SetTargetAlpha(1.0f, 1);
    EXPECT_NEAR(1.526f, results.m_fCountDuration, 1e-3f);
    EXPECT_EQ("0:40:000", Text(UniqueScreenKeys::UNIQUE_RESULT_VALUE));
    EXPECT_EQ("- : - - : - - -", Text(UniqueScreenKeys::UNIQUE_BEST_TIME));
    // One second of waiting plus half of the 1.526 s count. Half of the 3 s penalty has moved
    // over: 40 + 1.5 = 41.5, with 1.5 left.
    results.Update(1.0f + results.m_fCountDuration * 0.5f);
    EXPECT_EQ("0:41:500", Text(UniqueScreenKeys::UNIQUE_RESULT_VALUE)) << "midway: r + 1.5";
    EXPECT_EQ("Penalty +0:01:500", Text(UniqueScreenKeys::UNIQUE_PENALTY));
    EXPECT_EQ(0u, results.m_pBestTimeStamp->m_uVisible);
    // This goes well past the end of the count, yet the time stops at exactly 40 + 3 = 43 and the
    // penalty text is emptied.
    results.Update(results.m_fCountDuration);
    EXPECT_EQ("0:43:000", Text(UniqueScreenKeys::UNIQUE_RESULT_VALUE));
    EXPECT_EQ("", Text(UniqueScreenKeys::UNIQUE_PENALTY));
    EXPECT_EQ(1u, results.m_bCountDone);
    EXPECT_EQ(1u, results.m_pBestTimeStamp->m_uVisible) << "a first run is a new best";
    EXPECT_EQ(1u, results.m_pPassed->m_uVisible);
    EXPECT_EQ("Passed", Text(UniqueScreenKeys::UNIQUE_RESULTS_RESULT));

    // Equal to the best counts as new; without a penalty nothing waits.
    results.SetTargetAlpha(0.0f, 1);
    m_subject.m_fTimeAmend = 0.0f;
    m_subject.m_fStageBestTime = 40.0f;
    // Showing the screen again starts its sequence afresh: the banner is hidden and the count is
    // no longer marked as done.
    results.SetTargetAlpha(1.0f, 1);
    EXPECT_EQ("0:40:000", Text(UniqueScreenKeys::UNIQUE_RESULT_VALUE));
    EXPECT_EQ(0u, results.m_pPassed->m_uVisible);
    results.Update(0.5f);
    EXPECT_EQ(0u, results.m_bCountDone) << "the banner waits a second";
    // 0.5 + 0.6 = 1.1 s passes the one-second wait but not a further 0.2 s, so the shortest count
    // length is not added when there is no penalty.
    results.Update(0.6f);
    EXPECT_EQ(1u, results.m_bCountDone);
    EXPECT_EQ(1u, results.m_pBestTimeStamp->m_uVisible);
    // The stamp appears in this same update, so its scale is still the full 10 it drops from, with
    // the animation just started.
    EXPECT_EQ(10.0f, results.m_pBestTimeStamp->m_localTransform.m_fScaleX);
    EXPECT_EQ(1u, results.m_pBestTimeStamp->m_uScaleAnimating);
}

// In a championship the quit button on the stage result fades the screen out
// and back in on the totals page; quitting there leaves the race.
TEST_F(HUDUniqueScreensTest, AChampionshipQuitShowsTheTotalsThenLeaves)
{
    g_pGameSaveDataManager->GetSaveData()->GetProgress()->SetLastGlobalGameType(3);
    HUDObjUniqueResults results("unique_screen");
    results.m_pSubject = &m_subject;
    // The game type and the subject are set before the reset, so the screen starts out as a
    // championship result.
    results.OnReset();
    results.SetTargetAlpha(1.0f, 1);
    EXPECT_EQ(1u, results.GetShowExtraResultsInfo());
    Touch(results, "quit_button");
    // Long enough to fade out and switch to the totals. The first quit must not reach the race, so
    // the log stays empty.
    Run(results, 0.3f);
    EXPECT_EQ(1u, results.GetShowingTotalChampionshipResults());
    EXPECT_EQ(UniqueScreenKeys::UNIQUE_TITLE_TOTALS, results.GetResultsTitleHash());
    EXPECT_TRUE(m_world.m_log.empty());
    // The two runs make 0.6 s, more than the 0.5 s that fading out and in again takes.
    Run(results, 0.3f);
    EXPECT_EQ(1.0f, results.GetAlpha()) << "back in with the totals";
    EXPECT_EQ(0u, results.m_pButtonsResultsSocial->m_uVisible);
    // On the totals page the quit is logged in the touch itself, with no frame run in between,
    // unlike the pause's delayed actions.
    Touch(results, "quit_button");
    EXPECT_EQ(std::vector<std::string>{"quit"}, m_world.m_log);
}

// Changing a driving-button option shows the buttons for a second, fades them
// over the next, and hiding the screen clears the preview at once.
TEST_F(HUDUniqueScreensTest, AButtonOptionPreviewsTheButtonsForTwoSeconds)
{
    HUDObjUniquePause pause("unique_screen");
    pause.SetTargetAlpha(1.0f, 1);
    KeUIControlBase* anchor = pause.m_controlsButtons.m_anchorLeft.Get();
    ASSERT_NE(nullptr, anchor);
    pause.OnOptionChanged(3);
    EXPECT_EQ(0.0f, pause.GetControlsPreviewTime()) << "not a button option";
    pause.OnOptionChanged(14);
    // Taken as the reference for full strength, so the test does not depend on what the opacity is
    // set to.
    const float opacity = pause.m_controlsButtons.m_opacity;
    pause.Update(0.5f);
    // A step of 0 lets the colour catch up with the time just added without moving the preview on.
    pause.Update(0.0f);
    EXPECT_FLOAT_EQ(opacity, anchor->m_colour.c[3]);
    // 1.5 s in: the first second is at full strength, and half of the second one has gone, leaving
    // 0.5 of the opacity.
    pause.Update(1.0f);
    pause.Update(0.0f);
    EXPECT_FLOAT_EQ(0.5f * opacity, anchor->m_colour.c[3]) << "half faded 1.5 s in";
    // No Update follows, so the hiding call itself must clear both the preview time and the
    // colour.
    pause.SetTargetAlpha(0.0f, 1);
    EXPECT_EQ(0.0f, pause.GetControlsPreviewTime());
    EXPECT_EQ(0.0f, anchor->m_colour.c[3]);
}

// The screens show the icon of the player's last global game type: each
// category's own picture, as the game gives it.
TEST_F(HUDUniqueScreensTest, TheGameTypeIconFollowsTheLastGlobalGameType)
{
    // Gives each type its own hash, the base plus the type, so the texture that was picked tells
    // which type was asked for.
    class IconLink : public GlobalUITestLink
    {
    public:
        unsigned int GetGlobalGameTypeIcon(unsigned int type) override { return KeNameHash("TYPE_ICON") + type; }
    } icons;
    // Replaces the link from SetUp; the last line of the test puts that back, because icons ends
    // with the test.
    GlobalUI::ms_pLink = &icons;
    const unsigned int firstIcon = KeNameHash("TYPE_ICON");
    for (unsigned int type = 0; type < 4; ++type)
        g_pKeUIManager->AddTexture(firstIcon + type, KeCoreRefPtr<KeRenderTexture>(), KeCoreRefPtr<KeRenderTexture>());
    // Starts with no picture behind it, so whatever is found there later was put there by a
    // screen.
    g_pKeUIManager->AddDynamicTexture(GlobalUIKeys::GLOBAL_GAME_TYPE, 0u);
    // The type changes on each pass, so an icon left over from the pass before would fail; 0 is
    // included as a valid type.
    for (unsigned int type : {2u, 0u, 3u})
    {
        SCOPED_TRACE(type);
        g_pGameSaveDataManager->GetSaveData()->GetProgress()->m_uLastGameType = type;
        // A new intro for each type, made after the progress is changed and run until it is fully
        // shown.
        HUDObjUniqueIntro intro("unique_screen");
        intro.SetTargetAlpha(1.0f, 0);
        Run(intro, 0.25f);
        // Without this check, two null textures would compare equal and the test would pass with
        // no icon at all.
        ASSERT_NE(nullptr, g_pKeUIManager->GetTexture(GlobalUIKeys::GLOBAL_GAME_TYPE));
        EXPECT_EQ(g_pKeUIManager->GetTexture(firstIcon + type), g_pKeUIManager->GetTexture(GlobalUIKeys::GLOBAL_GAME_TYPE));
    }
    // The dynamic entry goes first, before the textures it may refer to.
    g_pKeUIManager->RemoveDynamicTexture(GlobalUIKeys::GLOBAL_GAME_TYPE);
    for (unsigned int type = 0; type < 4; ++type)
        g_pKeUIManager->RemoveTexture(firstIcon + type);
    GlobalUI::ms_pLink = &m_presses;
}
