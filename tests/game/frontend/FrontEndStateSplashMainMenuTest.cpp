/*
 * Drives the splash and the main menu through a front end opened in each test, with FrontEndTest
 * supplying the save, the databases and the box helpers. The usual path is FrontEnd::Open, Start
 * with a start reason, a touch or a box answer, then frames until a state is pushed or GetRequest
 * reports what the game should do next. Loops over cases close and reopen the front end, so each
 * case gets a new menu, while progress, settings and database edits carry over unless the test
 * resets them. Several tests rely on that carry-over to check what a second entry does.
 */
#include "game/frontend/FrontEndStateMainMenu.h"
#include "game/frontend/FrontEndStateSplash.h"

#include "engine/ui/KeUIManager.h"
#include "tests/game/frontend/FrontEndTestSupport.h"

#include <cmath>

namespace
{
// Both names are the same fixture class; the typedefs only give the splash and the main menu
// separate suite names in the test output.
typedef FrontEndTest FrontEndStateSplashTest;
typedef FrontEndTest FrontEndStateMainMenuTest;

// BoxTitles() is compared with these hashes, so a test identifies a message box by its title's
// name hash and never by its displayed text.
const unsigned int k_TUTORIAL_OFFER = KeNameHash("TUTORIAL_OFFER_TITLE");
const unsigned int k_GFX_OFFER = KeNameHash("GFX_DETECT_TITLE");
const unsigned int k_NEW_RESULTS = KeNameHash("NEW_RESULTS_TITLE");
const unsigned int k_GFX_DONE = KeNameHash("GFX_DONE_TITLE");
const unsigned int k_GFX_SETTINGS = KeNameHash("GFX_SETTINGS_TITLE");
const unsigned int k_TUTORIAL_DONE = KeNameHash("TUTORIAL_DONE_TITLE");

// The step for the tests that advance time by hand. Their tolerances are written as multiples of
// it, because an event can only be seen on a frame boundary.
const float k_DT = 1.0f / 60.0f;
}  // namespace

TEST_F(FrontEndStateSplashTest, AfterTwoSecondsTheSplashFadesToBlackAndPushesTheMainMenuAtBlack)
{
    FrontEnd::Open();
    g_pFrontEnd->Start(FrontEnd::START_SPLASH);
    FrontEndStateSplash* splash = dynamic_cast<FrontEndStateSplash*>(MenuTop());
    ASSERT_NE(nullptr, splash);
    EXPECT_EQ(1u, MenuDepth()) << "the boot shows the splash only";
    EXPECT_EQ(0.0f, g_pFrontEnd->GetHeader().m_controlsFade.m_fCurrent) << "the bar is hidden at once";

    float t = 0.0f;
    float blackAt = -1.0f;
    while (MenuTop() == splash && t < 4.0f)
    {
        // The overlay's fade moves first, then the menus see it, as in a game frame.
        g_pGlobalUI->Update(k_DT);
        // Read between the two updates, so it is the very value the splash is about to act on.
        // Read any later, it could already belong to the state that replaced the splash.
        const float fade = FadeValue();
        g_pFrontEnd->Update(k_DT);
        t += k_DT;
        if (t <= FrontEndStateSplash::k_SHOW_SECONDS)
        {
            EXPECT_EQ(0.0f, g_pGlobalUI->GetFade()->m_fade.m_fTarget) << "no fade before two seconds";
        }
        // Keeps only the first fully black frame. The loop ends in the frame that replaces the
        // splash, so t and blackAt agree only if the push came in that same frame; a push one
        // frame late would differ by 1/60 and fail.
        if (blackAt < 0.0f && fade == 1.0f)
            blackAt = t;
        // Worked example: at a timer of 1.25 the product is 7.854, and taking off one turn of
        // 6.283 leaves an expected angle of 1.571, a quarter circle.
        if (MenuTop() == splash && t > 0.3f)
        {
            // The spinner turns a full circle a second.
            EXPECT_NEAR(std::fmod(splash->GetTimer() * 6.28318531f, 6.28318531f), splash->GetSpinnerAngle(), 1e-3f);
        }
    }
    ASSERT_EQ(FrontEnd::STATE_MAIN_MENU, MenuTop()->m_id);
    EXPECT_NEAR(2.5f, t, 2.5f * k_DT) << "half a second of fading after the two seconds";
    EXPECT_NEAR(t, blackAt, 1e-4f) << "pushed in the frame the screen was black";
}

TEST_F(FrontEndStateMainMenuTest, ModesAreAvailableByTheirRalliesKinds)
{
    struct Case
    {
        const char* name;
        std::vector<unsigned int> inactive;     // rallies switched off
        unsigned int noChampionship;            // "pines" loses its championship
        unsigned int available[4];              // champ, time, skill, rallyx
    };
    const Case cases[] = {
        {"every kind", {}, 0, {1, 1, 1, 1}},
        {"no rallycross", {2}, 0, {1, 1, 1, 0}},
        {"no skill", {3}, 0, {1, 1, 0, 1}},
        {"no championship", {}, 1, {0, 1, 1, 1}},
        // The tutorial is a stage rally but never a championship.
        {"the tutorial alone", {0, 1, 2, 3}, 0, {0, 1, 0, 0}},
    };
    // Gives the tutorial, rally 4, a valid championship position. Without it the last case could
    // pass merely because the tutorial had no position, and would not show that the tutorial
    // itself is excluded.
    g_pTrackDatabase->GetRallyForEdit(4).m_championshipPosition = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The database outlives each case, so all five rallies are switched back on before this
        // case's own are switched off.
        for (unsigned int r = 0; r < 5; ++r)
            g_pTrackDatabase->GetRallyForEdit(r).m_active = 1;
        for (unsigned int r : c.inactive)
            g_pTrackDatabase->GetRallyForEdit(r).m_active = 0;
        // 0xFFFFFFFF stands for no championship position, while 0 is a real one. In the "no
        // championship" case no other active rally makes up for the loss, not even rally 4 with
        // its position of 0.
        g_pTrackDatabase->GetRallyForEdit(0).m_championshipPosition = c.noChampionship ? 0xFFFFFFFFu : 0u;
        // The database must be edited before this point, so that the new menu works out its modes
        // from the edited rallies.
        FrontEnd::Close();
        FrontEnd::Open();
        g_pFrontEnd->Start(FrontEnd::START_MAIN_MENU);
        FrontEndStateMainMenu* menu = MainMenu();
        ASSERT_NE(nullptr, menu);
        const char* const buttons[4] = {"champ", "time", "skill", "rallyx"};
        for (unsigned int m = 0; m < 4; ++m)
        {
            SCOPED_TRACE(buttons[m]);
            EXPECT_EQ(c.available[m], menu->GetIsModeAvailable(m));
            const KeUIControlBase* button = menu->Find(buttons[m]);
            ASSERT_NE(nullptr, button);
            // An unavailable mode stays findable in the layout and is drawn at an alpha of 0.2, so
            // availability shows in the fourth colour component and not in a missing button.
            EXPECT_FLOAT_EQ(c.available[m] ? 1.0f : 0.2f, button->m_colour.c[3]);
        }
        // A greyed mode does nothing when pressed.
        for (unsigned int m = 0; m < 4; ++m)
        {
            // A press that was accepted would start the menu's exit, so a menu that is not
            // animating out shows that the press was ignored.
            if (!c.available[m])
            {
                Touch(menu, buttons[m]);
                EXPECT_EQ(0u, menu->GetIsAnimatingOut()) << buttons[m];
            }
        }
    }
}

TEST_F(FrontEndStateMainMenuTest, AModeButtonChoosesARallyOfItsKindAndOpensItsNextScreen)
{
    struct Case
    {
        const char* button;
        unsigned int lastRally;     // before
        unsigned int rally;         // after
        unsigned int globalType;
    };
    // The last rally is kept when it already suits the mode and is replaced by the first suitable
    // one otherwise: "time" keeps rally 1, but goes from 2 or 4 to 0. "champ" leaves rally 1 as it
    // is. The game types recorded are 0 for time, 1 for skill, 2 for rallyx and 3 for champ.
    const Case cases[] = {
        {"time", 2, 0, 0},     // "ring" is rallycross: the first stage rally instead
        {"time", 1, 1, 0},     // "dunes" is a stage rally already
        {"time", 4, 0, 0},     // never the tutorial
        {"rallyx", 0, 2, 2},
        {"skill", 0, 3, 1},
        {"champ", 1, 1, 3},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.button << " from rally " << c.lastRally);
        FrontEnd::Close();
        FrontEnd::Open();
        g_pFrontEnd->Start(FrontEnd::START_MAIN_MENU);
        Progress().SetLastRally(c.lastRally);
        FrontEndStateMainMenu* menu = MainMenu();
        ASSERT_NE(nullptr, menu);
        Touch(menu, c.button);
        EXPECT_EQ(c.rally, Progress().m_uLastRally);
        EXPECT_EQ(c.globalType, Progress().m_uLastGameType);
        EXPECT_EQ(FrontEndStateBase::EVENT_NEXT, menu->GetExitEvent());
        // The modes open stage selection, the championship its new
        // championship screen.
        const unsigned int champ = std::string(c.button) == "champ";
        // The rally and the exit event are set by the press itself, but the next screen waits for
        // the panels to slide out. Thirty frames bound that wait, so a screen that never opens
        // fails the checks below instead of hanging the test.
        for (unsigned int i = 0; i < 30 && MenuTop() == menu && g_pFrontEnd->GetRequest() == FrontEnd::REQUEST_NONE;
             ++i)
            FrontEndFrame();
        EXPECT_EQ(FrontEnd::REQUEST_NONE, g_pFrontEnd->GetRequest());
        EXPECT_EQ(champ ? FrontEnd::STATE_CHAMP_NEW : FrontEnd::STATE_STAGE_RALLY_SELECT, MenuTop()->m_id);
        EXPECT_EQ(0.0f, menu->GetLeftSlide().m_fT) << "only once both panels are out";
        EXPECT_EQ(0.0f, menu->GetRightSlide().m_fT);
    }
}

TEST_F(FrontEndStateMainMenuTest, TheSlidesComeInFromBothSides)
{
    FrontEnd::Open();
    g_pFrontEnd->Start(FrontEnd::START_MAIN_MENU);
    FrontEndStateMainMenu* menu = MainMenu();
    ASSERT_NE(nullptr, menu);
    // The offsets are where each panel rests when out: the left one 700 units to the left, the
    // right one 1380 to the right. Both layouts have their place on screen at x = 0.
    EXPECT_EQ(-700.0f, menu->GetLeftSlide().m_fOff);
    EXPECT_EQ(1380.0f, menu->GetRightSlide().m_fOff);
    EXPECT_EQ(-700.0f, menu->Find("left_side")->m_localTransform.m_fPositionX) << "off screen at the start";
    EXPECT_EQ(1380.0f, menu->Find("right_side")->m_localTransform.m_fPositionX);
    // Thirteen frames are the most the entry may take. The comparison with 0 afterwards is exact,
    // so the slide has to land on its end value and not just come close.
    for (unsigned int i = 0; i < 13; ++i)
        FrontEndFrame();
    EXPECT_EQ(0.0f, menu->Find("left_side")->m_localTransform.m_fPositionX);
    EXPECT_EQ(0.0f, menu->Find("right_side")->m_localTransform.m_fPositionX);
}

TEST_F(FrontEndStateMainMenuTest, TwentyIdleSecondsStartTheAttractRaceUnlessTouchedOrABoxShows)
{
    enum Interruption
    {
        NONE,
        TOUCH_AT_19,
        BOX,
    };
    const struct
    {
        const char* name;
        Interruption interruption;
        // A touch restarts the full wait, so touching at 19 s gives 19 + 20 = 39 s. The 45 s limit
        // leaves room for that and still ends the case in which nothing starts.
        float expectedStart;   // seconds until the request; 0: none within 45 s
    } cases[] = {
        {"idle", NONE, 20.0f},
        {"touched at 19 s", TOUCH_AT_19, 39.0f},
        {"a box up", BOX, 0.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        FrontEnd::Close();
        FrontEnd::Open();
        g_pFrontEnd->Start(FrontEnd::START_MAIN_MENU);
        // Drops whatever boxes the menu's entry put up. A box holds back the attract race, as the
        // last case shows, so a leftover one would spoil the first two.
        Modal().m_messages.RemoveAll();
        if (c.interruption == BOX)
            Modal().Show(KeNameHash("NEW_RESULTS_TITLE"), KeNameHash("NEW_RESULTS_TEXT"),
                         GlobalUIModalScreen::TYPE_TIP, 0.0f, nullptr, nullptr, 0);
        float t = 0.0f;
        float startedAt = 0.0f;
        while (t < 45.0f && startedAt == 0.0f)
        {
            // The window is one step wide, so the press counts as a single tap. The touch is taken
            // out again after the update; left in the list, it would still be there for later
            // frames.
            const unsigned int touching = c.interruption == TOUCH_AT_19 && t >= 19.0f && t < 19.0f + k_DT;
            if (touching)
            {
                KeUITouch touch;
                touch.m_uType = KeUITouch::eType_Press;
                g_pKeUIManager->m_touches.Add(touch);
            }
            // The box stays up: its fade alone, no answer.
            g_pFrontEnd->Update(k_DT);
            if (touching)
                g_pKeUIManager->m_touches.RemoveAll();
            t += k_DT;
            // Records when the menu chooses the action, which is earlier than the request: the
            // request is waited for separately further down.
            if (MainMenu() && MainMenu()->GetChosenAction() == FrontEndStateMainMenu::ACTION_ATTRACT_MODE &&
                startedAt == 0.0f)
                startedAt = t;
        }
        if (c.expectedStart == 0.0f)
        {
            EXPECT_EQ(0.0f, startedAt);
            EXPECT_EQ(FrontEnd::REQUEST_NONE, g_pFrontEnd->GetRequest());
            continue;
        }
        EXPECT_NEAR(c.expectedStart, startedAt, 5 * k_DT);
        for (unsigned int i = 0; i < 30 && g_pFrontEnd->GetRequest() == FrontEnd::REQUEST_NONE; ++i)
            g_pFrontEnd->Update(k_DT);
        EXPECT_EQ(FrontEnd::REQUEST_ATTRACT_MODE, g_pFrontEnd->GetRequest());
    }
}

TEST_F(FrontEndStateMainMenuTest, AfterDetectionOrTheTutorialTheFirstRallyAndAMessageWait)
{
    struct Case
    {
        unsigned int start;
        unsigned int box;
        unsigned int firstCar;
    };
    const Case cases[] = {
        {FrontEnd::START_AFTER_GRAPHICS_DETECT, k_GFX_DONE, 0},
        {FrontEnd::START_AFTER_TUTORIAL, k_TUTORIAL_DONE, 1},
        {FrontEnd::START_MAIN_MENU, 0, 0},
    };
    // Each case starts from rally 1 and the second car, so a reset is visible. After the detection
    // only the rally returns to 0; after the tutorial the car returns to the first one as well; a
    // plain start changes neither.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.start);
        Modal().m_messages.RemoveAll();
        Progress().SetLastRally(1);
        Progress().m_uLastStage = 0;
        Save().GetGarage()->m_uCurrentCar = g_pVehicleDatabase->m_cars[1].m_uId;
        FrontEnd::Close();
        FrontEnd::Open();
        g_pFrontEnd->Start(c.start);
        EXPECT_EQ(c.box ? std::vector<unsigned int>{c.box} : std::vector<unsigned int>{}, BoxTitles());
        EXPECT_EQ(c.box ? 0u : 1u, Progress().m_uLastRally);
        EXPECT_EQ(c.firstCar ? g_pVehicleDatabase->m_cars[0].m_uId : g_pVehicleDatabase->m_cars[1].m_uId,
                  Save().GetGarage()->m_uCurrentCar);
    }
}

TEST_F(FrontEndStateMainMenuTest, TheTutorialIsOfferedUntilAcceptedAndTheDetectionWhenTheDeviceIsUnknown)
{
    Progress().m_uFlags &= ~FrontEndStateMainMenu::k_TUTORIAL_OFFERED_FLAG;
    // Declined: offered again on the next entry, its flag still clear.
    for (int answer : {1, 0})
    {
        SCOPED_TRACE(answer);
        Modal().m_messages.RemoveAll();
        FrontEnd::Close();
        FrontEnd::Open();
        g_pFrontEnd->Start(FrontEnd::START_MAIN_MENU);
        ASSERT_EQ(std::vector<unsigned int>{k_TUTORIAL_OFFER}, BoxTitles());
        AnswerBox(answer);
        EXPECT_EQ(answer == 0 ? FrontEndStateMainMenu::k_TUTORIAL_OFFERED_FLAG : 0u,
                  Progress().m_uFlags & FrontEndStateMainMenu::k_TUTORIAL_OFFERED_FLAG);
    }
    for (unsigned int i = 0; i < 30 && g_pFrontEnd->GetRequest() == FrontEnd::REQUEST_NONE; ++i)
        FrontEndFrame();
    EXPECT_EQ(FrontEnd::REQUEST_TUTORIAL, g_pFrontEnd->GetRequest());

    // A device without known settings is offered the detection run first, and nothing else.
    GameGlobalDataGFX& gfx = g_pGameSaveDataManager->GetGlobalData().m_gfx;
    gfx.m_uConfigured = gfx.m_uConfirmed = 0;
    // With the flag clear the tutorial offer would be due too, so finding a single box shows that
    // the detection offer takes its place.
    Progress().m_uFlags &= ~FrontEndStateMainMenu::k_TUTORIAL_OFFERED_FLAG;
    Modal().m_messages.RemoveAll();
    FrontEnd::Close();
    FrontEnd::Open();
    g_pFrontEnd->Start(FrontEnd::START_MAIN_MENU);
    ASSERT_EQ(std::vector<unsigned int>{k_GFX_OFFER}, BoxTitles());
    AnswerBox(0);
    EXPECT_EQ(1u, gfx.m_uConfigured);
    for (unsigned int i = 0; i < 30 && g_pFrontEnd->GetRequest() == FrontEnd::REQUEST_NONE; ++i)
        FrontEndFrame();
    EXPECT_EQ(FrontEnd::REQUEST_GRAPHICS_DETECT, g_pFrontEnd->GetRequest());
}

// Settings chosen but never confirmed (a save from before the detection run
// existed, say) are replaced by the defaults once, with a notice, and
// confirmed; confirmed settings are left alone on the next entry.
TEST_F(FrontEndStateMainMenuTest, UnconfirmedSettingsBecomeTheDefaultsOnceWithANotice)
{
    // Keeps the tutorial offer out of the way, so that the settings notice is the only box to
    // expect.
    Progress().m_uFlags |= FrontEndStateMainMenu::k_TUTORIAL_OFFERED_FLAG;
    GameGlobalDataGFX& gfx = g_pGameSaveDataManager->GetGlobalData().m_gfx;
    gfx.m_uConfigured = 1;
    gfx.m_uConfirmed = 0;
    const unsigned int chosen[GameGlobalDataGFX::k_LEVEL_COUNT] = {1, 2, 3, 3, 0, 0};
    std::copy(chosen, chosen + GameGlobalDataGFX::k_LEVEL_COUNT, gfx.m_uLevels);
    const struct
    {
        const char* what;
        std::vector<unsigned int> boxes;
        std::vector<unsigned int> levels;
    } entries[] = {
        {"unconfirmed", {k_GFX_SETTINGS}, {3, 3, 0, 0, 1, 2}},
        {"confirmed", {}, {3, 3, 3, 0, 1, 2}},
    };
    for (const auto& entry : entries)
    {
        SCOPED_TRACE(entry.what);
        Modal().m_messages.RemoveAll();
        FrontEnd::Close();
        FrontEnd::Open();
        g_pFrontEnd->Start(FrontEnd::START_MAIN_MENU);
        EXPECT_EQ(entry.boxes, BoxTitles());
        EXPECT_EQ(1u, gfx.m_uConfirmed);
        EXPECT_EQ(entry.levels, std::vector<unsigned int>(gfx.m_uLevels, gfx.m_uLevels + 6));
        // The player changes bloom after the notice.
        gfx.m_uLevels[2] = 3;
    }
}

TEST_F(FrontEndStateMainMenuTest, TheNewResultsBoxShowsOncePerSave)
{
    // Set on the class and not on one menu, so it holds for both entries. The badges must
    // therefore show each time, while the box is limited to the first entry.
    FrontEndStateMainMenu::SetShowAllNewIcons(1);
    for (unsigned int entry = 0; entry < 2; ++entry)
    {
        SCOPED_TRACE(entry);
        Modal().m_messages.RemoveAll();
        FrontEnd::Close();
        FrontEnd::Open();
        g_pFrontEnd->Start(FrontEnd::START_MAIN_MENU);
        for (const char* badge : {"rallycross_new", "worldrally_new", "skill_new", "champ_new", "champ_progress"})
            EXPECT_EQ(1u, MainMenu()->Find(badge)->m_uVisible) << badge;
        EXPECT_EQ(entry == 0 ? std::vector<unsigned int>{k_NEW_RESULTS} : std::vector<unsigned int>{}, BoxTitles());
    }
}
