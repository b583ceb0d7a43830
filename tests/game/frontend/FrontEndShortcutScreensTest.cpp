/*
 * Drives the options, profile, inbox and credits screens through the real menu stack. A test opens
 * a screen with the fixture's Open, acts on it or on the save, and runs frames until the stack, a
 * request or a control shows the outcome. Frame loops have an upper bound, so an exit that never
 * comes ends in a failed check and not in a hang. Save data that a screen reads on entry is
 * written before the screen is opened.
 */
#include "game/frontend/FrontEndStateCredits.h"
#include "game/frontend/FrontEndStateMessages.h"
#include "game/frontend/FrontEndStateOptions.h"
#include "game/frontend/FrontEndStateProfile.h"

#include "engine/ui/KeUIControlText.h"
#include "game/frontend/FrontEndUIMessageInfo.h"
#include "game/frontend/FrontEndUIStats.h"
#include "game/savedata/GameSaveDataAchievements.h"
#include "game/savedata/GameSaveDataMessages.h"
#include "game/savedata/GameSaveDataStats.h"
#include "tests/game/frontend/FrontEndShortcutScreensTestSupport.h"

namespace
{
// Aliases of one fixture: they only give each screen its own suite name, and the set-up is the
// same for all of them.
typedef FrontEndShortcutScreensTest FrontEndStateOptionsTest;
typedef FrontEndShortcutScreensTest FrontEndStateProfileTest;
typedef FrontEndShortcutScreensTest FrontEndStateCreditsTest;

const float k_DT = 1.0f / 60.0f;
const unsigned int k_GFX_OFFER = KeNameHash("GFX_DETECT_TITLE");
}  // namespace

TEST_F(FrontEndShortcutScreensTest, EachScreenIgnoresItsOwnShortcutAndGivesWayToAnother)
{
    struct Case
    {
        const char* open;                       // the shortcut's event from the main menu
        StateID id;
        FrontEndStateBase::eStateEvent own;
        const char* other;                      // a shortcut the screen shows
        StateID otherId;
    };
    const Case cases[] = {
        {"options", FrontEnd::STATE_OPTIONS, FrontEndStateBase::EVENT_OPTIONS, "profile", FrontEnd::STATE_PROFILE},
        {"profile", FrontEnd::STATE_PROFILE, FrontEndStateBase::EVENT_PROFILE, "inbox", FrontEnd::STATE_MESSAGES},
        {"inbox", FrontEnd::STATE_MESSAGES, FrontEndStateBase::EVENT_MESSAGES, "options", FrontEnd::STATE_OPTIONS},
        {"credits", FrontEnd::STATE_CREDITS, FrontEndStateBase::EVENT_CREDITS, "options", FrontEnd::STATE_OPTIONS},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.open);
        // Reopening drops the stack and the screen the previous case left on it, so each case
        // counts its depth from a fresh main menu.
        FrontEnd::Close();
        FrontEnd::Open();
        g_pFrontEnd->Start(FrontEnd::START_MAIN_MENU);
        FrontEndStateBase* screen = Open(c.open);
        ASSERT_NE(nullptr, screen);
        ASSERT_EQ(c.id, screen->m_id);
        EXPECT_EQ(FrontEndBGHeader::k_MASK_SMALL_SCREEN, g_pFrontEnd->GetHeader().m_uEnableMask);
        // Taken with the screen already open: a replacement keeps this depth, while a push over
        // the screen would make it one more.
        const unsigned int depth = MenuDepth();

        screen->AnimateOut(c.own);
        EXPECT_EQ(0u, screen->GetIsAnimatingOut()) << "its own shortcut does nothing";

        // The credits show no shortcut to the others: their exit is asked for directly.
        if (c.id == FrontEnd::STATE_CREDITS)
        {
            screen->AnimateOut(FrontEndStateBase::EVENT_OPTIONS);
            for (unsigned int i = 0; i < 60 && MenuTop() == screen; ++i)
                FrontEndFrame();
        }
        else
        {
            Open(c.other);
        }
        ASSERT_NE(nullptr, MenuTop());
        EXPECT_EQ(c.otherId, MenuTop()->m_id);
        EXPECT_EQ(depth, MenuDepth()) << "the other screen takes its place";
    }
}

TEST_F(FrontEndStateOptionsTest, TheDrivingButtonsPreviewShowsForASecondThenFadesOverTheNext)
{
    FrontEndStateOptions* options = dynamic_cast<FrontEndStateOptions*>(Open("options"));
    ASSERT_NE(nullptr, options);
    HUDObjControlsButtons& preview = options->GetPreview();
    ASSERT_NE(nullptr, preview.m_anchorLeft.Get());
    // The opacity is the divisor of the share below, so it has to be above zero.
    ASSERT_GT(preview.m_opacity, 0.0f);
    struct Case
    {
        FrontEndUIOptionsData::eOption option;
        // Used as a flag: 1 when changing the option shows the buttons, 0 when the anchors must
        // stay transparent at every sample.
        unsigned int previews;
    };
    const Case cases[] = {
        {FrontEndUIOptionsData::OPTION_BUTTON_SIZE, 1},   {FrontEndUIOptionsData::OPTION_BUTTON_OPACITY, 1},
        {FrontEndUIOptionsData::OPTION_SWAP_SIDES, 1},    {FrontEndUIOptionsData::OPTION_CONTROL_METHOD, 1},
        {FrontEndUIOptionsData::OPTION_CAMERA, 0},        {FrontEndUIOptionsData::OPTION_STEERING_RANGE, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.option);
        // Lets the screen settle and anything still fading run out, so that each case starts from
        // rest.
        for (unsigned int i = 0; i < 180; ++i)
            FrontEndFrame();
        options->OnOptionChanged(c.option);
        // Seconds after the change -> the anchors' alpha as a share of the opacity option.
        const float samples[][2] = {{0.5f, 1.0f}, {1.5f, 0.5f}, {2.5f, 0.0f}};
        float t = 0.0f;
        for (const auto& sample : samples)
        {
            // The small margin absorbs the rounding of the summed steps. Thirty steps of 1/60
            // should make 0.5, but a sum just below it would run one more frame, and a frame moves
            // the fade by about 0.017, nearly the whole 0.02 allowed below.
            while (t < sample[0] - 1e-4f)
            {
                FrontEndFrame(k_DT);
                t += k_DT;
            }
            // Dividing by the opacity option makes a fully shown preview read 1 whatever the
            // option is. At 1.5 s the fade is half way through its second, hence 0.5.
            const float share = preview.m_anchorLeft->m_colour.c[3] / preview.m_opacity;
            EXPECT_NEAR(c.previews ? sample[1] : 0.0f, share, 0.02f) << "at " << sample[0] << " s";
        }
    }
}

TEST_F(FrontEndStateOptionsTest, AcceptedDetectionLeavesForTheRunAndADeclinedOneStays)
{
    // The answer is the button's index in the box: 0 accepts the detection, 1 declines it.
    for (const int answer : {1, 0})
    {
        SCOPED_TRACE(answer);
        FrontEnd::Close();
        FrontEnd::Open();
        g_pFrontEnd->Start(FrontEnd::START_MAIN_MENU);
        FrontEndStateOptions* options = dynamic_cast<FrontEndStateOptions*>(Open("options"));
        ASSERT_NE(nullptr, options);
        // Clears what opening the screen may have queued, so that the titles compared below hold
        // the offer alone.
        Modal().m_messages.RemoveAll();
        options->OnOptionChanged(FrontEndUIOptionsData::OPTION_DETECT_GRAPHICS);
        ASSERT_EQ(std::vector<unsigned int>{k_GFX_OFFER}, BoxTitles());
        AnswerBox(answer);
        // An accepted offer ends the loop as soon as the request appears. A declined one runs all
        // 60 frames, which is what shows that no request follows late.
        for (unsigned int i = 0; i < 60 && g_pFrontEnd->GetRequest() == FrontEnd::REQUEST_NONE; ++i)
            FrontEndFrame();
        EXPECT_EQ(answer == 0 ? FrontEnd::REQUEST_GRAPHICS_DETECT : FrontEnd::REQUEST_NONE, g_pFrontEnd->GetRequest());
        EXPECT_EQ(FrontEnd::STATE_OPTIONS, MenuTop()->m_id) << "the host leaves the menus for the run";
        EXPECT_EQ(0u, options->GetIsAnimatingOut()) << (answer ? "still open" : "the exit was acted on");
    }
}

TEST_F(FrontEndStateOptionsTest, NextWithoutDetectionPushesTheCredits)
{
    FrontEndStateOptions* options = dynamic_cast<FrontEndStateOptions*>(Open("options"));
    ASSERT_NE(nullptr, options);
    const unsigned int depth = MenuDepth();
    options->AnimateOut(FrontEndStateBase::EVENT_NEXT);
    // Ends on the frame where another screen reaches the top, or after 60 frames with the options
    // still there, which the id check then reports.
    for (unsigned int i = 0; i < 60 && MenuTop() == options; ++i)
        FrontEndFrame();
    ASSERT_NE(nullptr, MenuTop());
    EXPECT_EQ(FrontEnd::STATE_CREDITS, MenuTop()->m_id);
    EXPECT_EQ(depth + 1, MenuDepth()) << "over the options, which come back after";
}

TEST_F(FrontEndStateProfileTest, AchievedFirstNoStatisticSevenAndTheBadgeCleared)
{
    GameSaveDataAchievements& achievements = Progress().GetAchievements();
    std::vector<unsigned int> active;
    // Collects the active achievements in table order; the expected list is built from these
    // indices.
    for (unsigned int i = 0; i < GameSaveDataAchievements::k_COUNT; ++i)
    {
        if (achievements.GetIsActive(i))
            active.push_back(i);
    }
    ASSERT_GE(active.size(), 3u) << "the save's tables give the test achievements to order";
    // Two achievements are completed, the later one first, to show that the achieved keep their
    // table order among themselves. With active entries a, b, c, d the list must read b, c, a, d.
    achievements.m_uCompleted[active[2]] = 1;
    achievements.m_uCompleted[active[1]] = 1;
    // Raised by hand before the profile opens; entering the screen is what has to lower it again.
    achievements.m_uNewCompletion = 1;
    FrontEndStateProfile* profile = dynamic_cast<FrontEndStateProfile*>(Open("profile"));
    ASSERT_NE(nullptr, profile);
    EXPECT_EQ(0u, achievements.m_uNewCompletion) << "the badge goes";

    std::vector<unsigned int> expected = {achievements.GetNameHash(active[1]), achievements.GetNameHash(active[2]),
                                          achievements.GetNameHash(active[0])};
    for (unsigned int i = 3; i < active.size(); ++i)
        expected.push_back(achievements.GetNameHash(active[i]));
    const FrontEndUIStats* table = dynamic_cast<FrontEndUIStats*>(profile->Find("achievment_table"));
    ASSERT_NE(nullptr, table);
    std::vector<unsigned int> listed;
    for (unsigned int i = 0; i < table->m_items.GetCount(); ++i)
        listed.push_back(table->m_items[i].m_nameKey);
    EXPECT_EQ(expected, listed);

    const FrontEndUIStats* stats = dynamic_cast<FrontEndUIStats*>(profile->Find("stats_table"));
    ASSERT_NE(nullptr, stats);
    EXPECT_EQ(GameSaveDataStats::k_SHOWN_COUNT - 1, stats->m_items.GetCount()) << "all but one are listed";
    for (unsigned int i = 0; i < stats->m_items.GetCount(); ++i)
        EXPECT_NE(GameSaveDataStats::k_NAMES[FrontEndStateProfile::k_HIDDEN_STAT], stats->m_items[i].m_nameKey);
}

TEST_F(FrontEndShortcutScreensTest, TheInboxListsTheSavesMessages)
{
    // Added before the inbox opens, so that the list has at least this entry to show when the
    // screen is entered.
    Progress().GetMessages().AddInfoMessage(KeNameHash("ICON_TIP"), KeNameHash("WELCOME_TEXT_SOCIAL"));
    FrontEndStateBase* inbox = Open("inbox");
    ASSERT_NE(nullptr, inbox);
    ASSERT_EQ(FrontEnd::STATE_MESSAGES, inbox->m_id);
    const FrontEndUIMessageInfo* list = dynamic_cast<FrontEndUIMessageInfo*>(inbox->Find("messageinfo"));
    ASSERT_NE(nullptr, list);
    EXPECT_GT(list->m_items.GetCount(), 0u);
}

TEST_F(FrontEndStateCreditsTest, ATextRestartsBelowItsBoxOnceItHasPassed)
{
    const float speed = FrontEndStateCredits::GetScrollSpeed();
    // Pinned because the expected restart time at the end divides by a literal 25.
    ASSERT_EQ(25.0f, speed);
    FrontEndStateCredits* credits = dynamic_cast<FrontEndStateCredits*>(Open("credits"));
    ASSERT_NE(nullptr, credits);
    KeUIControlText* thanks = credits->GetThanks();
    ASSERT_NE(nullptr, thanks);
    const float height = thanks->m_rect.height;
    ASSERT_GT(height, 0.0f);
    // Each entry starts the text just below the box.
    credits->Init();
    EXPECT_EQ(height, thanks->m_fVerticalOffset);
    // Forces a known text height. It is set again after every frame in the loop, so that the
    // restart point stays at 1000 whatever a frame does to the value.
    thanks->m_string.m_fTotalHeight = 1000.0f;
    const float dt = 0.1f;
    float t = 0.0f;
    float previous = thanks->m_fVerticalOffset;
    float restartedAt = -1.0f;
    while (t < 100.0f && restartedAt < 0.0f)
    {
        FrontEndFrame(dt);
        t += dt;
        // The offset falls as the text scrolls up, so the first rise is the jump back below the
        // box.
        if (thanks->m_fVerticalOffset > previous)
            restartedAt = t;
        previous = thanks->m_fVerticalOffset;
        thanks->m_string.m_fTotalHeight = 1000.0f;
    }
    // The text travels the box's height plus its own before it restarts: a box 400 high gives (400
    // + 1000) / 25 = 56 s, well inside the loop's 100 s. The restart is only noticed at the end of
    // a frame, hence the tolerance of one step.
    EXPECT_NEAR((height + 1000.0f) / 25.0f, restartedAt, dt + 1e-3f);
    EXPECT_EQ(height, thanks->m_fVerticalOffset) << "again just below the box";
}
