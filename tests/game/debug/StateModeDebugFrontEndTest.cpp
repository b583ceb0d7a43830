/*
 * Runs the developer front end on a real state machine, with small track, style and lighting
 * tables and simple modes in place of the races. A test acts through ChangeRect or the stage menu,
 * and state changes asked for that way take effect at the next ProcessStateChanges. The checks
 * then look at the top state, the window count, the pointer, the parameters handed to the started
 * mode and the overlay's stage card. The databases, the overlay and the state registrations are
 * global, so TearDown has to undo what SetUp did.
 */
#include "game/debug/StateModeDebugFrontEnd.h"

#include "engine/scene/KeSceneManager.h"
#include "game/flow/StateMachine.h"
#include "game/flow/StateModeBase.h"
#include "game/flow/StateModeTypes.h"
#include "game/hud/GlobalUI.h"
#include "game/hud/GlobalUIMousePointer.h"
#include "game/track/LightingDatabase.h"
#include "game/track/StyleDatabase.h"
#include "tests/game/track/TrackTestPack.h"

#include <gtest/gtest.h>

namespace
{
typedef DebugFrontEndInput Input;

const char k_RALLY_HEADER[] = "track_list,rally_name,rally_shortname,cross_id,skill_id";
// The rows in SetUp fill these twelve columns by position: in the race row the empty ninth is
// roadset2 and the eleventh, num_laps, is 3.
const char k_STAGE_HEADER[] =
    "type,distance:float,startdist:float,looped:int,seed:uint,lighting,weather,roadset,roadset2,width:float,"
    "num_laps:uint,goal_time:float";

// The normal front end's place on the game's machine.
class HostState : public StateBase
{
};

// A race mode that keeps what it was handed and loads nothing.
class ParamsMode : public StateModeBase
{
public:
    // Both overrides are empty so that starting a mode does no work of its own, while GetParams
    // still comes from the base class.
    void OnEnter() override {}
    void OnExit() override {}
};

// The game's machine with the developer front end entered first, over one
// rally of two stages (a time trial of 1 lap, a race of 3), with the
// overlay and the scene manager open so its window and pointer can be seen.
class StateModeDebugFrontEndTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TrackTest::AddXml(m_pack, "terrainstyles.binary.terrainstyles.xml",
                          "<TerrainStyles><Roads><RoadDef><Texture name=\"tarmac\"/></RoadDef></Roads>"
                          "<Terrains/></TerrainStyles>");
        TrackTest::AddTexture(m_pack, "terraintextures.texture.tarmac", "tarmac");
        TrackTest::AddXml(m_pack, "skies.binary.skies.xml", "<Skies><day/></Skies>");
        TrackTest::AddTable(m_pack, "database.excel.lighting.xls",
                            {TrackTest::Sheet("lighting", "name,dir_yaw:float", {"dusk,20"})});
        TrackTest::AddTable(m_pack, "database.excel.rallys.xls",
                            {TrackTest::Sheet("rallys", k_RALLY_HEADER, {"alps,Alps Rally,alps,,"})});
        TrackTest::AddTable(m_pack, "database.excel.tracks.xls",
                            {TrackTest::Sheet("alps", k_STAGE_HEADER,
                                              {"timetrial,2,0.1,0,7,dusk,rain,tarmac,,9,1,95",
                                               "race,3,0.2,0,8,dusk,sun,tarmac,,10,3,120"})});
        ASSERT_EQ(1u, m_pack.Register());
        // Lighting and styles are opened before the tracks are parsed, since the stage rows refer
        // to "dusk" and "tarmac" by name.
        LightingDatabase::Open();
        g_pLightingDatabase->ParseFile("database.excel.lighting.xls");
        StyleDatabase::Open();
        TrackDatabase::Open();
        g_pTrackDatabase->ParseFile("database.excel.rallys.xls", "database.excel.tracks.xls");
        ASSERT_EQ(1u, g_pTrackDatabase->GetNumRallies());
        KeSceneManager::Open();
        GlobalUI::Open();
        g_pGlobalUI->Init();
        // Taken after the overlay is set up and before the front end is entered, so windows
        // counted beyond this number belong to the front end.
        m_uWindowsBefore = g_pKeSceneManager->GetWindowCount();

        RegisterDebugStates();
        // State 1 is where the front end's own rectangle for the normal front end leads, so
        // something must be registered there for the push to work.
        StateBase::RegisterState(1, &StateBase::Make<HostState>);
        m_uTimeTrialId = StateModeTypes::GetGameTypeStateID(StateModeTypes::TIMETRIAL);
        m_uRaceId = StateModeTypes::GetGameTypeStateID(StateModeTypes::RACE);
        m_uFreeRunId = StateModeTypes::GetGameTypeStateID(StateModeTypes::FREERUN);
        // One class serves three ids, so a test tells the modes apart by m_id and not by type.
        for (StateID id : {m_uTimeTrialId, m_uRaceId, m_uFreeRunId})
            StateBase::RegisterState(id, &StateBase::Make<ParamsMode>);
        // The request is only noted here. The state is created and entered by the next call, and
        // without it GetTop would not yet return the front end.
        m_game.ReqGoto(StateModeDebugFrontEnd::k_STATE_ID);
        m_game.ProcessStateChanges();
        m_pState = dynamic_cast<StateModeDebugFrontEnd*>(m_game.GetTop());
        ASSERT_NE(nullptr, m_pState);
    }
    void TearDown() override
    {
        // The states have to leave first: the front end gives back the pointer and its window on
        // the way out, and needs the overlay and the scene manager for that.
        m_game.Flush();
        // Makers are registered through a static function and not on m_game, so they would stay
        // behind for later tests unless cleared here.
        for (StateID id : {StateID(1), StateModeDebugFrontEnd::k_STATE_ID, m_uTimeTrialId, m_uRaceId, m_uFreeRunId})
            StateBase::RegisterState(id, nullptr);
        GlobalUI::Close();
        KeSceneManager::Close();
        TrackDatabase::Close();
        StyleDatabase::Close();
        LightingDatabase::Close();
    }
    // An unsigned difference: it would wrap to a huge number if there were fewer windows than
    // before the front end was entered.
    unsigned int OwnWindows() const { return g_pKeSceneManager->GetWindowCount() - m_uWindowsBefore; }
    unsigned int PointerOn() const { return g_pGlobalUI->GetPointer()->m_bEnabled; }

    TrackTest::ResourceScope m_resources;
    TrackTest::Pack m_pack;
    StateMachine m_game;
    // Borrowed from m_game, which runs the state, so it is not used after the machine has been
    // flushed.
    StateModeDebugFrontEnd* m_pState = nullptr;
    unsigned int m_uWindowsBefore = 0;
    StateID m_uTimeTrialId = 0, m_uRaceId = 0, m_uFreeRunId = 0;
};

TEST_F(StateModeDebugFrontEndTest, HidesItselfUnderAPushedStateAndComesBackOnReturn)
{
    EXPECT_EQ(1u, OwnWindows());
    EXPECT_EQ(1u, m_pState->IsAttached());
    EXPECT_EQ(1u, PointerOn());
    EXPECT_EQ(1u, m_pState->OnGetEscapeWillQuitApp());

    // Has the effect of choosing that rectangle on screen, without needing a pointer position.
    m_pState->ChangeRect(Input::RECT_FRONT_END);
    m_game.ProcessStateChanges();
    ASSERT_EQ(1u, m_game.GetTop()->m_id);
    // The front end stays below the new state, so it was pushed over and not replaced.
    EXPECT_EQ(m_pState, m_game.GetTop()->m_pBelow);
    EXPECT_EQ(0u, OwnWindows());
    EXPECT_EQ(0u, m_pState->IsAttached());
    EXPECT_EQ(0u, PointerOn());

    m_game.GetTop()->ReturnState();
    m_game.ProcessStateChanges();
    // The same object comes back on top, so its window and pointer are restored by resuming it and
    // not by building a new one.
    ASSERT_EQ(m_pState, m_game.GetTop());
    EXPECT_EQ(1u, OwnWindows());
    EXPECT_EQ(1u, m_pState->IsAttached());
    EXPECT_EQ(1u, PointerOn());

    // Leaving the game hands the pointer back and takes the window away.
    m_game.Flush();
    EXPECT_EQ(0u, OwnWindows());
    EXPECT_EQ(0u, PointerOn());
}

TEST_F(StateModeDebugFrontEndTest, StartsTheChosenStagesModeOrAFreeRunWithItsParameters)
{
    struct Case
    {
        unsigned int stage;
        unsigned int freeRun;
        // Points at the fixture's member, where SetUp stored the id it looked up for the game
        // type.
        StateID* mode;
        unsigned int gameType;
        unsigned int laps;
    };
    // The third row picks the race stage but asks for a free run: the mode and game type change,
    // while the 3 laps still come from the stage.
    const Case cases[] = {
        {0, 0, &m_uTimeTrialId, StateModeTypes::TIMETRIAL, 1},
        {1, 0, &m_uRaceId, StateModeTypes::RACE, 3},
        {1, 1, &m_uFreeRunId, StateModeTypes::FREERUN, 3},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "stage " << c.stage << " free run " << c.freeRun);
        DebugStageMenu& menu = m_pState->GetMenu();
        // The menu keeps its choice between cases, so the third needs no step. With two stages two
        // steps are enough, and the limit ends the loop if the wanted stage never comes up.
        for (unsigned int step = 0; step < 2 && menu.GetItem(menu.GetStageItem()).m_value != c.stage; ++step)
            menu.ChangeItem(menu.GetStageItem(), +1);
        ASSERT_EQ(c.stage, menu.GetItem(menu.GetStageItem()).m_value);
        m_pState->ChangeRect(c.freeRun ? Input::RECT_FREE_RUN : Input::RECT_START);
        m_game.ProcessStateChanges();
        StateModeBase* mode = dynamic_cast<StateModeBase*>(m_game.GetTop());
        ASSERT_NE(nullptr, mode);
        EXPECT_EQ(*c.mode, mode->m_id);
        EXPECT_EQ(m_pState, mode->m_pBelow);
        const GameParams& params = mode->GetParams();
        // Addresses are compared, so the mode must receive the database's own rally and stage and
        // not copies of them.
        EXPECT_EQ(&g_pTrackDatabase->GetRally(0), params.m_pRally);
        EXPECT_EQ(&g_pTrackDatabase->GetRally(0).m_stages[c.stage], params.m_pStage);
        EXPECT_EQ(c.gameType, params.m_eGameType);
        EXPECT_EQ(c.laps, params.m_uLaps);
        // Goes back to the front end, so that the next case starts from the same state.
        mode->ReturnState();
        m_game.ProcessStateChanges();
        ASSERT_EQ(m_pState, m_game.GetTop());
    }
}

TEST_F(StateModeDebugFrontEndTest, TheOverlaysStageCardShowsTheStageBeingEdited)
{
    // The card is the editor's picture: it shows the chosen stage from the
    // start and follows every change of stage or of its rows.
    const TrackDatabase::Zorav& rally = g_pTrackDatabase->GetRally(0);
    // With equal ids the checks below could not tell whether the card had followed the change.
    ASSERT_NE(rally.m_stages[0].m_stageId, rally.m_stages[1].m_stageId);
    FrontEndStageCard& card = g_pGlobalUI->m_stageCard;
    EXPECT_EQ(1u, card.GetEnabled());
    EXPECT_EQ(rally.m_stages[0].m_stageId, card.GetCardUI().GetStageId());

    DebugStageMenu& menu = m_pState->GetMenu();
    menu.ChangeItem(menu.GetStageItem(), +1);
    // No ProcessStateChanges is needed here, as the menu updates the overlay within the call
    // itself.
    EXPECT_EQ(rally.m_stages[1].m_stageId, card.GetCardUI().GetStageId());
    EXPECT_EQ(rally.m_stages[1].m_stageId, g_pGlobalUI->m_stage.m_stageId);

    // Once drawn the card stops; an edit brings it back.
    card.SetEnabled(0);
    // Stepping on from the second of two stages wraps round to the first, which is the id expected
    // below.
    menu.ChangeItem(menu.GetStageItem(), +1);
    EXPECT_EQ(1u, card.GetEnabled());
    EXPECT_EQ(rally.m_stages[0].m_stageId, card.GetCardUI().GetStageId());
}

// The scale depends on the density alone and comes from a static function, so no fixture is
// needed.
TEST(StateModeDebugFrontEndTextTest, TextDoublesOnlyOnDenseScreens)
{
    // 300 and 301 sit on either side of the switch, and 2000 shows that the scale stops at 2 and
    // does not keep growing. Both results are exact as floats, so plain equality is enough.
    const struct
    {
        unsigned int ppi;
        float scale;
    } cases[] = {{0, 1.0f}, {300, 1.0f}, {301, 2.0f}, {460, 2.0f}, {2000, 2.0f}};
    for (const auto& c : cases)
        EXPECT_EQ(c.scale, StateModeDebugFrontEnd::GetTextScaleFor(c.ppi)) << c.ppi;
}
} // namespace
