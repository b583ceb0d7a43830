/*
 * Tests the game state that hosts the front end's menus, from its entry through the races it
 * starts to its quitting. A menu request is filed on g_pFrontEnd, a frame lets the host act on it,
 * and ProcessStateChanges then carries out the push, which closes the front end. On the way back a
 * start reason is set, the race state returns, and ProcessStateChanges resumes the host, which
 * picks its screen from that reason. Because g_pFrontEnd is null while a race is on top, the tests
 * use it to tell which side is running.
 */
#include "game/frontend/StateModeFrontEnd.h"

#include "tests/game/frontend/FrontEndTestSupport.h"

namespace
{
// Gives the shared fixture a name of its own, so these tests are listed as a separate suite.
typedef FrontEndTest StateModeFrontEndTest;

// Message boxes are recognised by the hash of their title's name, the form in which BoxTitles
// returns them.
const unsigned int k_GFX_DONE = KeNameHash("GFX_DONE_TITLE");
const unsigned int k_TUTORIAL_DONE = KeNameHash("TUTORIAL_DONE_TITLE");
const unsigned int k_WELCOME = KeNameHash("WELCOME_TITLE");
}  // namespace

// Checks that the first frame after the menus open passes on a microsecond in place of the real
// frame time, both on entry and on return from a race.
TEST_F(StateModeFrontEndTest, TheFirstUpdateAfterEntryOrReturnGetsAMicrosecond)
{
    StateModeFrontEnd* host = EnterHost();
    ASSERT_NE(nullptr, host);
    ASSERT_NE(nullptr, g_pFrontEnd) << "entry opens the front end";
    const FrontEndStateSplash* splash = dynamic_cast<FrontEndStateSplash*>(MenuTop());
    ASSERT_NE(nullptr, splash) << "reason 0 starts at the splash";
    Frame(0.5f);
    EXPECT_FLOAT_EQ(0.000001f, splash->GetTimer()) << "whatever the real frame time";
    Frame(0.5f);
    // From the second frame on, the real time counts: 0.000001 + 0.5.
    EXPECT_FLOAT_EQ(0.500001f, splash->GetTimer());

    // A race pushed over the host and returned: the first frame is short again.
    g_pFrontEnd->GoInGame();
    // The frame makes the host act on the request, but the push only happens in
    // ProcessStateChanges. Without both, the host would still be on top.
    Frame();
    m_game.ProcessStateChanges();
    ASSERT_NE(host, m_game.GetTop());
    EXPECT_EQ(nullptr, g_pFrontEnd) << "the push closed the front end";
    // The reason is set while the race is still on top, because the return below opens the menus
    // according to it.
    host->SetStartReason(StateModeFrontEnd::START_MAIN_MENU);
    m_game.GetTop()->ReturnState();
    m_game.ProcessStateChanges();
    ASSERT_EQ(host, m_game.GetTop());
    ASSERT_NE(nullptr, MainMenu());
    // The timer need not start at zero after the return, so only its growth over one frame is
    // checked.
    const float before = MainMenu()->GetAttractTimer();
    Frame(0.5f);
    EXPECT_FLOAT_EQ(before + 0.000001f, MainMenu()->GetAttractTimer());
}

// Leaves the host for a race and comes back once per reason, then checks how many menus are
// stacked and which box greets the player.
TEST_F(StateModeFrontEndTest, EachStartReasonOpensItsScreen)
{
    struct Case
    {
        unsigned int reason;
        unsigned int depth;        // menu states stacked
        unsigned int box;          // the title of the box shown, 0 none
    };
    // The splash stays at the bottom of the stack, so a depth of 1 is the splash alone and 2 adds
    // the main menu. 77 is no known reason and ends up at the splash like START_NONE.
    const Case cases[] = {
        // Splash, main menu, stage selection, with the one-time welcome.
        {StateModeFrontEnd::START_STAGE_SELECT, 3, k_WELCOME},
        {StateModeFrontEnd::START_MAIN_MENU, 2, 0},
        {StateModeFrontEnd::START_GRAPHICS_DETECTED, 2, k_GFX_DONE},
        {StateModeFrontEnd::START_TUTORIAL_DONE, 2, k_TUTORIAL_DONE},
        {StateModeFrontEnd::START_NONE, 1, 0},
        {77, 1, 0},
    };
    StateModeFrontEnd* host = EnterHost();
    ASSERT_NE(nullptr, host);
    // Stage rallies were introduced before: only the welcome greets the return.
    Progress().m_uFlags |= FrontEndStateStageRallySelect::k_INTRO_STAGE_RALLY_FLAG;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.reason);
        // Boxes from the previous case would otherwise be counted among this one's titles.
        Modal().m_messages.RemoveAll();
        g_pFrontEnd->GoInGame();
        Frame();
        m_game.ProcessStateChanges();
        // With the front end known to be closed here, the one found after the return must be newly
        // opened.
        ASSERT_EQ(nullptr, g_pFrontEnd);
        host->SetStartReason(c.reason);
        m_game.GetTop()->ReturnState();
        m_game.ProcessStateChanges();
        ASSERT_NE(nullptr, g_pFrontEnd);
        EXPECT_EQ(c.depth, MenuDepth());
        EXPECT_EQ(FrontEnd::STATE_SPLASH, g_pFrontEnd->GetMenuMachine().FindState(FrontEnd::STATE_SPLASH)->m_id);
        EXPECT_EQ(c.box ? std::vector<unsigned int>{c.box} : std::vector<unsigned int>{}, BoxTitles());
    }
}

// After a race the host goes straight on to the next stage if that is open, passing into the next
// rally after a last stage. If it is locked, the stage selection opens.
TEST_F(StateModeFrontEndTest, TheNextStageStartsAtOnceOrTheMenusOpen)
{
    struct Case
    {
        unsigned int rally, stage;      // the stage just raced
        unsigned int started;           // 1: a race, 0: the menus
        unsigned int nextRally, nextStage;
    };
    const Case cases[] = {
        {0, 1, 1, 1, 0},   // after the last stage of "pines", the open "dunes"
        {1, 0, 0, 1, 0},   // after "dunes", "ring" is still locked
        {0, 0, 0, 0, 0},   // stage 2 of "pines" is locked until stage 1 is passed
    };
    StateModeFrontEnd* host = EnterHost();
    ASSERT_NE(nullptr, host);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.rally << "/" << c.stage);
        g_pFrontEnd->GoInGame();
        Frame();
        m_game.ProcessStateChanges();
        // The progress is written while the race is on top, as if this stage had just been driven.
        Progress().SetLastRally(c.rally);
        Progress().m_uLastStage = c.stage;
        host->SetStartReason(StateModeFrontEnd::START_NEXT_STAGE);
        m_game.GetTop()->ReturnState();
        m_game.ProcessStateChanges();
        if (c.started)
        {
            EXPECT_EQ(nullptr, g_pFrontEnd);
            // The first call returned to the host, which only asked for the next race. This second
            // call pushes it.
            m_game.ProcessStateChanges();
            FrontEndTestMode* mode = dynamic_cast<FrontEndTestMode*>(m_game.GetTop());
            ASSERT_NE(nullptr, mode) << "the next stage's race is pushed";
            EXPECT_EQ(&g_pTrackDatabase->GetRally(c.nextRally).m_stages[c.nextStage], host->m_params.m_pStage);
            // Back at the host for the next case.
            host->SetStartReason(StateModeFrontEnd::START_MAIN_MENU);
            mode->ReturnState();
            m_game.ProcessStateChanges();
        }
        else
        {
            ASSERT_NE(nullptr, g_pFrontEnd);
            EXPECT_EQ(FrontEnd::STATE_STAGE_RALLY_SELECT, MenuTop()->m_id) << "back at the stage choice";
        }
        // The progress moves on only when a race starts; in the two locked cases it still names
        // the stage just raced.
        EXPECT_EQ(c.nextRally, Progress().m_uLastRally);
        EXPECT_EQ(c.nextStage, Progress().m_uLastStage);
    }
}

// Follows the four race requests through to the pushed state, and checks that the parameters
// handed to the race agree with the saved progress.
TEST_F(StateModeFrontEndTest, EachRequestStartsItsRace)
{
    // Positions in the test databases: rally 4 is the tutorial's and also the last one, which is
    // why the clamped graphics detection ends on it too.
    const unsigned int tutorialRally = 4, tutorialCar = 1;
    struct Case
    {
        unsigned int request;
        unsigned int gameType;
    };
    const Case cases[] = {
        {FrontEnd::REQUEST_GO_IN_GAME, StateModeTypes::TIMETRIAL},
        {FrontEnd::REQUEST_GRAPHICS_DETECT, StateModeTypes::GRAPHICSDETECT},
        {FrontEnd::REQUEST_ATTRACT_MODE, StateModeTypes::ATTRACTMODE},
        {FrontEnd::REQUEST_TUTORIAL, StateModeTypes::TUTORIAL},
    };
    // The seed is fixed only around the host's entry, so the run can be repeated, and is set back
    // at once so that later hosts are not affected by it.
    StateModeFrontEnd::ms_uSeed = 5;
    StateModeFrontEnd* host = EnterHost();
    StateModeFrontEnd::ms_uSeed = 0xFFFFFFFFu;
    ASSERT_NE(nullptr, host);
    StateModeGraphicsDetect::ms_RallyIndex = 99;   // past the table: clamped
    StateModeGraphicsDetect::ms_StageIndex = 99;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.request);
        // Each race writes its own rally and stage into the progress, so every case starts again
        // from rally 0, stage 1.
        Progress().SetLastRally(0);
        Progress().m_uLastStage = 1;
        switch (c.request)
        {
        case FrontEnd::REQUEST_GRAPHICS_DETECT:
            g_pFrontEnd->GoGraphicsDetect();
            break;
        case FrontEnd::REQUEST_ATTRACT_MODE:
            g_pFrontEnd->GoAttractMode();
            break;
        case FrontEnd::REQUEST_TUTORIAL:
            g_pFrontEnd->GoTutorial();
            break;
        default:
            g_pFrontEnd->GoInGame();
        }
        Frame();
        m_game.ProcessStateChanges();
        EXPECT_EQ(nullptr, g_pFrontEnd) << "the push closed the front end";
        FrontEndTestMode* mode = dynamic_cast<FrontEndTestMode*>(m_game.GetTop());
        ASSERT_NE(nullptr, mode);
        EXPECT_EQ(StateModeTypes::GetGameTypeStateID(StateModeTypes::eGameType(c.gameType)), mode->m_id);
        const GameParams& params = host->m_params;
        EXPECT_EQ(c.gameType, params.m_eGameType);
        const unsigned int rally = Progress().m_uLastRally, stage = Progress().m_uLastStage;
        // Checked first because the index is used on the database in the next lines.
        ASSERT_LT(rally, g_pTrackDatabase->GetNumRallies());
        EXPECT_EQ(&g_pTrackDatabase->GetRally(rally), params.m_pRally) << "the progress holds the race's rally";
        EXPECT_EQ(&g_pTrackDatabase->GetRally(rally).m_stages[stage], params.m_pStage);
        if (c.request == FrontEnd::REQUEST_GO_IN_GAME)
        {
            EXPECT_EQ(1u, stage) << "the progress's own stage";
        }
        if (c.request == FrontEnd::REQUEST_GRAPHICS_DETECT)
        {
            EXPECT_EQ(4u, rally) << "clamped to the last rally";
            EXPECT_EQ(0u, stage) << "clamped to its last stage";
        }
        if (c.request == FrontEnd::REQUEST_ATTRACT_MODE)
        {
            // The attract race may land on different rallies, so the test asks only that it is not
            // a tutorial one.
            EXPECT_EQ(0u, g_pTrackDatabase->GetRally(rally).m_tutorial);
        }
        if (c.request == FrontEnd::REQUEST_TUTORIAL)
        {
            EXPECT_EQ(tutorialRally, rally);
            EXPECT_EQ(&g_pVehicleDatabase->m_cars[tutorialCar], params.m_pCar);
        }
        // Returning to the main menu opens the front end again, which the next case needs to file
        // its request.
        host->SetStartReason(StateModeFrontEnd::START_MAIN_MENU);
        mode->ReturnState();
        m_game.ProcessStateChanges();
    }
}

// Quitting depends on what lies beneath the host: with nothing there the game is asked to end,
// otherwise the host returns to the state below.
TEST_F(StateModeFrontEndTest, QuitMinimisesAloneAndReturnsOverAnotherState)
{
    // Alone on the machine: the host ends the game instead of popping itself.
    StateModeFrontEnd* host = EnterHost();
    ASSERT_NE(nullptr, host);
    // An empty menu stack is the signal to quit, and the host notices it in the next frame.
    g_pFrontEnd->GetMenuMachine().Flush();
    Frame();
    EXPECT_EQ(host, m_game.GetTop());
    EXPECT_EQ(1u, host->GetIsQuitting());
    EXPECT_EQ(1u, g_pGameSaveDataManager->GetSaveRequested()) << "what the player did is saved first";

    // Over another state: the host returns to it and closes the front end.
    m_game.Flush();
    // State 2 is a plain recording state placed at the bottom. ReqGoto makes it the current state
    // and ReqGosub then pushes the host, state 1, over it, so the host has somewhere to return to.
    RegisterRecording(2);
    m_game.ReqGoto(2);
    m_game.ProcessStateChanges();
    m_game.ReqGosub(1);
    m_game.ProcessStateChanges();
    ASSERT_EQ(1u, m_game.GetTop()->m_id);
    g_pFrontEnd->GetMenuMachine().Flush();
    Frame();
    m_game.ProcessStateChanges();
    EXPECT_EQ(2u, m_game.GetTop()->m_id);
    EXPECT_EQ(nullptr, g_pFrontEnd);
}

// A race that lacks a stage or a car must be given up before anything is pushed, leaving the
// player in the menus.
TEST_F(StateModeFrontEndTest, ARaceWithNothingToDrawStartsNothingAndTheMenusStay)
{
    // Rally 3's stage list emptied, the tutorial's too, then no cars at all.
    struct Case
    {
        const char* name;
        unsigned int request;
        unsigned int emptyRally;    // 0xFFFFFFFF: none
        unsigned int noCars;
    };
    const Case cases[] = {
        {"attract race on a rally without stages", FrontEnd::REQUEST_ATTRACT_MODE, 0xFFFFFFFFu, 0},
        {"tutorial without stages", FrontEnd::REQUEST_TUTORIAL, 4, 0},
        {"no car", FrontEnd::REQUEST_GO_IN_GAME, 0xFFFFFFFFu, 1},
    };
    StateModeFrontEnd* host = EnterHost();
    ASSERT_NE(nullptr, host);
    // Every rally the attract race may draw loses its stages.
    for (unsigned int r = 0; r < 4; ++r)
        g_pTrackDatabase->GetRallyForEdit(r).m_stages.RemoveAll();
    // What one case removes stays removed for the next, as nothing is restored between them.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        if (c.emptyRally != 0xFFFFFFFFu)
            g_pTrackDatabase->GetRallyForEdit(c.emptyRally).m_stages.RemoveAll();
        if (c.noCars)
            g_pVehicleDatabase->m_cars.RemoveAll();
        // Measured before the request, so the last check can show that the failed start neither
        // opened nor closed a menu.
        const unsigned int depth = MenuDepth();
        if (c.request == FrontEnd::REQUEST_ATTRACT_MODE)
            g_pFrontEnd->GoAttractMode();
        else if (c.request == FrontEnd::REQUEST_TUTORIAL)
            g_pFrontEnd->GoTutorial();
        else
            g_pFrontEnd->GoInGame();
        Frame();
        m_game.ProcessStateChanges();
        EXPECT_EQ(host, m_game.GetTop()) << "no race was pushed";
        ASSERT_NE(nullptr, g_pFrontEnd);
        // The request is dropped after the failure; if it stayed, it would still be waiting in the
        // next frame.
        EXPECT_EQ(FrontEnd::REQUEST_NONE, g_pFrontEnd->GetRequest());
        EXPECT_EQ(depth, MenuDepth());
    }
}
