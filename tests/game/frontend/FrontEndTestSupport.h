/*
 * Builds a small game world for front end tests and takes it down again. SetUp fills the track and
 * car databases, registers the layouts, opens the save, then brings up the scene manager, the
 * overlay and the state registrations; TearDown starts with the state machine and ends with the
 * databases. A test either runs the whole game through EnterHost and Frame, or opens the front end
 * itself and steps it with FrontEndFrame. Much of the state is global or static, so whatever a
 * test registers or sets there has to be reset between tests.
 */
#pragma once

#include "engine/core/KeNameHash.h"
#include "engine/resource/KeFileManager.h"
#include "engine/scene/KeSceneManager.h"
#include "game/flow/SaveDataTablesFromDatabase.h"
#include "game/flow/StateMachine.h"
#include "game/flow/StateModeBase.h"
#include "game/flow/StateModeTypes.h"
#include "game/frontend/FrontEnd.h"
#include "game/frontend/FrontEndStateMainMenu.h"
#include "game/frontend/FrontEndStateSplash.h"
#include "game/frontend/FrontEndStateStageRallySelect.h"
#include "game/frontend/StateModeFrontEnd.h"
#include "game/hud/GlobalUI.h"
#include "game/hud/GlobalUIFadeScreen.h"
#include "game/hud/GlobalUIModalScreen.h"
#include "game/modes/StateModeGraphicsDetect.h"
#include "game/savedata/GameGlobalData.h"
#include "game/savedata/GameSaveData.h"
#include "game/savedata/GameSaveDataGarage.h"
#include "game/savedata/GameSaveDataManager.h"
#include "game/savedata/GameSaveDataProgress.h"
#include "game/savedata/GameSaveDataServices.h"
#include "game/track/LightingDatabase.h"
#include "game/track/StyleDatabase.h"
#include "game/vehicle/VehicleDatabase.h"
#include "tests/game/hud/GlobalUITestSupport.h"
#include "tests/game/track/TrackTestPack.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// A menu state that only records that it was entered and left, for the
// screens of other issues the front end pushes (stage selection, the
// championship screens, the new car, the shortcuts' screens).
class FrontEndRecordingState : public FrontEndStateBase
{
public:
    // Writes a line such as "enter 26" before the base class runs, so the log follows the order in
    // which the calls arrive.
    void OnEnter() override
    {
        ms_log.push_back("enter " + std::to_string(m_id));
        FrontEndStateBase::OnEnter();
    }
    void OnExit() override
    {
        ms_log.push_back("exit " + std::to_string(m_id));
        FrontEndStateBase::OnExit();
    }
    // Static because the state machine makes the instances through Make and a test holds none of
    // them. It therefore outlives a test, and SetUp clears it.
    static inline std::vector<std::string> ms_log;
};

// A race mode that keeps its parameters and loads nothing.
class FrontEndTestMode : public StateModeBase
{
public:
    void OnEnter() override {}
    void OnExit() override {}
    void OnUpdate() override {}
};

// The game's state machine with the front end's host registered over:
// - five rallies: "pines" (two time trials, a championship, next "dunes"),
//   "dunes" (one time trial, open, next "ring"), "ring" (a race, locked behind
//   "pines"), "gates" (a skill challenge) and "school" (the tutorial);
// - two cars, the second the tutorial's;
// - the overlay over small layouts of its screens and the menus, and the
//   strings of every box the menus show;
// - a new save in the test's own folder, its tables read from those rallies.
// Race modes are test modes that keep their parameters.
class FrontEndTest : public ::testing::Test
{
protected:
    typedef GlobalUITestContent Content;

    void SetUp() override
    {
        // Tracks come before OpenSave, which reads the save's tables out of the rally database.
        BuildTracks();
        BuildCars();
        BuildLayouts(m_content);
        // Called before Register so that a derived fixture's layouts and strings land in the same
        // pack as the shared ones.
        AddContent(m_content);
        m_uiPack = m_content.Register();
        OpenSave();
        KeSceneManager::Open();
        // The link is set before the overlay opens, so the overlay has its input source from the
        // start.
        GlobalUI::ms_pLink = &m_link;
        GlobalUI::Open();
        g_pGlobalUI->Init();
        RegisterFrontEndStates();
        // Each game type is mapped to its state id and given the test mode, so starting a race
        // enters a state that loads nothing.
        for (unsigned int type : {0u, 8u, 11u, 12u, 13u})
            StateBase::RegisterState(StateModeTypes::GetGameTypeStateID(StateModeTypes::eGameType(type)),
                                     &StateBase::Make<FrontEndTestMode>);
        FrontEndRecordingState::ms_log.clear();
    }
    void TearDown() override
    {
        // The state machine goes first, while the front end, overlay and save that its states use
        // are still open.
        m_game.Flush();
        FrontEnd::Close();
        // Registrations are static, so the whole table is emptied, k_MAX_STATE_ID included. This
        // also removes the recording states a test put in, which would otherwise reach the next
        // test.
        for (StateID id = 1; id <= StateBase::k_MAX_STATE_ID; ++id)
            StateBase::RegisterState(id, nullptr);
        GlobalUI::Close();
        // The link is a member of this fixture, so the static pointer must not outlive it; it is
        // cleared once the overlay that reads it has closed.
        GlobalUI::ms_pLink = nullptr;
        KeSceneManager::Close();
        GameSaveDataManager::Close();
        KeFileManager::Close();
        // The services object is a fixture member too, and is detached only after the save manager
        // has closed.
        GameSaveDataServices::SetCurrent(nullptr);
        VehicleDatabase::Close();
        TrackDatabase::Close();
        StyleDatabase::Close();
        LightingDatabase::Close();
        // A static switch of the main menu, put back to 0 so that a test that turned it on does
        // not affect the next.
        FrontEndStateMainMenu::SetShowAllNewIcons(0);
    }

    // A fixture's own layouts and strings, registered with the shared ones.
    virtual void AddContent(Content&) {}

    // Replaces whatever factory the id had. Call it before the front end pushes that id, since a
    // state already made stays what it was.
    static void RegisterRecording(StateID id) { StateBase::RegisterState(id, &StateBase::Make<FrontEndRecordingState>); }

    // The menus' layouts with the controls the tests look at.
    static void BuildLayouts(Content& content)
    {
        for (const char* screen : {"mouse", "fade", "toast", "splash"})
            content.AddLayout(screen, Content::Canvas(screen));
        Content::Node modal = Content::Canvas("modal_popups");
        Content::Node tip = Content::MakeNode("tip", "text");
        // The button is added before tip goes into modal: push_back stores a copy, so a child
        // given to tip later would not show up in the layout. The nested nodes below are built
        // from the inside out for the same reason.
        tip.m_children.push_back(Content::Button("tip_ok", "modal_yes", 500, 500));
        modal.m_children.push_back(tip);
        content.AddLayout("modal_popups", modal);

        Content::Node header = Content::Canvas("main_ui");
        Content::Node controls = Content::MakeNode("controls", "text", 0, 0, 1280, 720);
        // Each pair is a control's name and the event it sends, and the two can differ: the
        // control "prev" sends "back", and "messages" sends "inbox". Tests touch by event, not by
        // name.
        const char* const buttons[][2] = {{"options", "options"}, {"profile", "profile"}, {"messages", "inbox"},
                                          {"facebookfind", "facebookfind"}, {"garage", "garage"},
                                          {"rate_us", "rate_us"}, {"credits", "credits"}, {"prev", "back"},
                                          {"next", "next"}, {"msg_icon", "messages"}};
        float x = 0.0f;
        for (const auto& button : buttons)
        {
            controls.m_children.push_back(Content::Button(button[0], button[1], x, 0));
            // Ten buttons at steps of 100 lie at x 0 to 900, inside the 1280 wide panel and each
            // at its own place.
            x += 100.0f;
        }
        for (const char* badge : {"newcar", "newach", "newach_msg", "type", "bg"})
            controls.m_children.push_back(Content::MakeNode(badge, "image"));
        header.m_children.push_back(controls);
        header.m_children.push_back(Content::MakeNode("black_bars", "image", 0, 0, 1280, 720));
        content.AddLayout("main_ui", header);

        Content::Node menu = Content::Canvas("mainmenu");
        Content::Node left = Content::MakeNode("left_side", "text", 0, 0, 640, 720);
        float y = 100.0f;
        for (const char* mode : {"champ", "time", "skill", "rallyx"})
        {
            left.m_children.push_back(Content::Button(mode, mode, 60, y));
            // The four modes end up at y 100, 220, 340 and 460, within the panel's height of 720.
            y += 120.0f;
        }
        for (const char* badge : {"rallycross_new", "worldrally_new", "skill_new", "champ_new", "champ_progress"})
            left.m_children.push_back(Content::MakeNode(badge, "image"));
        menu.m_children.push_back(left);
        menu.m_children.push_back(Content::MakeNode("right_side", "text", 0, 0, 1280, 720));
        content.AddLayout("mainmenu", menu);

        // Stage selection: both phases' controls and the large card.
        Content::Node select = Content::Canvas("stage_select_base");
        Content::Node selectLeft = Content::MakeNode("left_side", "text", 0, 0, 640, 720);
        selectLeft.m_children.push_back(Content::MakeNode("rally_locked", "text"));
        selectLeft.m_children.push_back(Content::MakeNode("trophy", "image", 40, 200, 64, 64));
        selectLeft.m_children.push_back(Content::MakeNode("leaderboard_table", "kestaleaderboard", 45, 176, 550, 425));
        select.m_children.push_back(selectLeft);
        Content::Node selectRight = Content::MakeNode("right_side", "text", 0, 0, 1280, 720);
        for (const char* view : {"globe", "globebg", "globe_spin", "globe_btn_select", "stagemap"})
            selectRight.m_children.push_back(Content::MakeNode(view, "image"));
        selectRight.m_children.push_back(Content::Button("prev_globe", "prev_globe", 700, 540));
        selectRight.m_children.push_back(Content::Button("next_globe", "next_globe", 1100, 540));
        Content::Node mapChange = Content::MakeNode("map_change", "text");
        mapChange.m_children.push_back(Content::Button("prev_stage", "prev_stage", 700, 600));
        mapChange.m_children.push_back(Content::Button("next_stage", "next_stage", 1100, 600));
        selectRight.m_children.push_back(mapChange);
        // The card has two faces as sibling nodes, "unlocked" with the stage's controls and
        // "locked" with nothing in it, so a screen can show one and hide the other.
        Content::Node card = Content::MakeNode("stage_card", "text", 680, 120, 550, 410);
        Content::Node cardFace = Content::MakeNode("unlocked", "text");
        for (const char* name : {"stagename", "map", "difficulty"})
            cardFace.m_children.push_back(Content::MakeNode(name, "image"));
        cardFace.m_children.push_back(Content::Button("prev", "card_prev", 0, 0));
        cardFace.m_children.push_back(Content::Button("next", "card_next", 0, 0));
        card.m_children.push_back(cardFace);
        card.m_children.push_back(Content::MakeNode("locked", "text"));
        selectRight.m_children.push_back(card);
        select.m_children.push_back(selectRight);
        content.AddLayout("stage_select_base", select);
        // Each id gives two strings that both hold the id itself: INTRO_SKILL becomes
        // INTRO_SKILL_TITLE and INTRO_SKILL_TEXT, each reading "INTRO_SKILL".
        for (const char* id : {"INTRO_STAGE_RALLIES", "INTRO_SKILL", "INTRO_RALLYCROSS"})
        {
            content.AddString((std::string(id) + "_TITLE").c_str(), id);
            content.AddString((std::string(id) + "_TEXT").c_str(), id);
        }

        for (const char* id : {"GFX_DETECT", "GFX_SETTINGS", "GFX_DONE", "TUTORIAL_DONE", "TUTORIAL_OFFER",
                               "NEW_RESULTS", "WELCOME"})
        {
            content.AddString((std::string(id) + "_TITLE").c_str(), id);
            // The welcome box has no single text; its three variants are added by the next loop.
            if (std::string(id) != "WELCOME")
                content.AddString((std::string(id) + "_TEXT").c_str(), id);
        }
        for (const char* id : {"WELCOME_TEXT_SIGNED_IN", "WELCOME_TEXT_GAME_SERVICE", "WELCOME_TEXT_SOCIAL",
                               "TUTORIAL_INBOX_TEXT"})
            content.AddString(id, id);
    }

    void BuildTracks()
    {
        // The names given here tie the tables together: the stage rows further down refer to the
        // road "tarmac" and the lighting "dusk".
        TrackTest::AddXml(m_trackPack, "terrainstyles.binary.terrainstyles.xml",
                          "<TerrainStyles><Roads><RoadDef><Texture name=\"tarmac\"/></RoadDef></Roads>"
                          "<Terrains/></TerrainStyles>");
        TrackTest::AddTexture(m_trackPack, "terraintextures.texture.tarmac", "tarmac");
        TrackTest::AddXml(m_trackPack, "skies.binary.skies.xml", "<Skies><day/></Skies>");
        TrackTest::AddTable(m_trackPack, "database.excel.lighting.xls",
                            {TrackTest::Sheet("lighting", "name,dir_yaw:float", {"dusk,20"})});
        // The first cell names the rally's sheet in the tracks table. The pines row reads: sheet
        // pines, next rally dunes, nothing to unlock it, championship position 0, active, no
        // tutorial. An empty position, as for dunes, is not the same as 0: only pines has a
        // championship. For ring, the unlock cell names pines.
        TrackTest::AddTable(
            m_trackPack, "database.excel.rallys.xls",
            {TrackTest::Sheet("rallys",
                              "track_list,rally_name,rally_shortname,next_rally,rally_to_unlock,"
                              "championship_position:uint,active:uint,tutorial:uint",
                              {"pines,Pine Rally,pines,dunes,,0,1,0", "dunes,Dune Rally,dunes,ring,,,1,0",
                               "ring,Ring Rally,ring,,pines,,1,0", "gates,Gate Rally,gates,,,,1,0",
                               "school,School,school,,,,1,1"})});
        // A row follows this header cell by cell: "race,2,10,dusk,sun,tarmac,3" is a race of
        // distance 2 with seed 10, dusk lighting, sun, the tarmac road and 3 laps. Sheet names
        // must match the first cells of the rally table.
        const std::string stageHeader = "type,distance:float,seed:uint,lighting,weather,roadset,num_laps:uint";
        TrackTest::AddTable(m_trackPack, "database.excel.tracks.xls",
                            {TrackTest::Sheet("pines", stageHeader,
                                              {"timetrial,2,7,dusk,sun,tarmac,1", "timetrial,2,8,dusk,sun,tarmac,1"}),
                             TrackTest::Sheet("dunes", stageHeader, {"timetrial,2,9,dusk,sun,tarmac,1"}),
                             TrackTest::Sheet("ring", stageHeader, {"race,2,10,dusk,sun,tarmac,3"}),
                             TrackTest::Sheet("gates", stageHeader, {"skillgates,2,11,dusk,sun,tarmac,1"}),
                             TrackTest::Sheet("school", stageHeader, {"tutorial,1,12,dusk,sun,tarmac,1"})});
        // The pack has to be registered before the ParseFile calls, which find their tables by
        // resource name.
        ASSERT_EQ(1u, m_trackPack.Register());
        LightingDatabase::Open();
        g_pLightingDatabase->ParseFile("database.excel.lighting.xls");
        StyleDatabase::Open();
        TrackDatabase::Open();
        // Parsed last, after the lighting and style databases that the stages refer to by name are
        // open.
        g_pTrackDatabase->ParseFile("database.excel.rallys.xls", "database.excel.tracks.xls");
        ASSERT_EQ(5u, g_pTrackDatabase->GetNumRallies());
    }

    void BuildCars()
    {
        VehicleDatabase::Open();
        const char* const names[] = {"Hatch", "Trainer"};
        for (unsigned int i = 0; i < 2; ++i)
        {
            VehicleDatabase::Car car;
            car.m_displayName = names[i];
            // The id is the hash of the display name, so a test can work out a car's id from
            // "Hatch" or "Trainer".
            car.m_uId = KeNameHash(names[i]);
            car.m_uTutorial = i == 1 ? 1u : 0u;
            g_pVehicleDatabase->m_cars.Add(car);
        }
    }

    void OpenSave()
    {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // Suite and test name make the folder unique, for example
        // "FrontEndTest.TheWelcomeAfterTheFirstRaceShowsOnce", so tests running side by side do
        // not share a save.
        m_dir = std::string(KE_TEST_BUILD_DIR) + "/frontend-test/" + info->test_suite_name() + "." + info->name();
        // Emptying the folder gives a new save on every run; files from an earlier run would bring
        // back flags such as the welcome's.
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directories(m_dir);
        // A fixed clock keeps anything that depends on the time the same from run to run.
        m_services.SetFixedTime(1700000000ull);
        ReadSaveDataTables(m_services.m_tables);
        GameSaveDataServices::SetCurrent(&m_services);
        KeFileManager::Open(KeFileManagerParams());
        // The path is set between opening the file manager, which owns it, and loading the save,
        // so the save stays in the test's folder.
        g_pFileManager->GetPlatform().SetDocumentsPath(m_dir.c_str());
        GameSaveDataManager::Open();
        g_pGameSaveDataManager->LoadLocalData(nullptr);
        // The device's graphics are settled unless a test says otherwise.
        GameGlobalDataGFX& gfx = g_pGameSaveDataManager->GetGlobalData().m_gfx;
        gfx.m_uConfigured = gfx.m_uConfirmed = 1;
        // The tutorial was offered already unless a test says otherwise.
        Progress().m_uFlags |= FrontEndStateMainMenu::k_TUTORIAL_OFFERED_FLAG;
    }

    // The host entered as the game's first state.
    StateModeFrontEnd* EnterHost()
    {
        // ReqGoto only files the request; ProcessStateChanges carries it out, so the top state is
        // the host only after both. The result is null if id 1 made some other state.
        m_game.ReqGoto(1);
        m_game.ProcessStateChanges();
        return dynamic_cast<StateModeFrontEnd*>(m_game.GetTop());
    }
    // One game frame: the overlay, then the states, as Game::Update runs them.
    void Frame(float dt = 1.0f / 60.0f)
    {
        g_pGlobalUI->Update(dt);
        m_game.OnUpdate(dt);
    }
    void Frames(float seconds, float dt = 1.0f / 60.0f)
    {
        // Adding dt up in floats drifts a little, so the margin stops an extra frame: 0.5 seconds
        // at 1/60 runs 30 frames even if the sum ends just under 0.5.
        for (float t = 0.0f; t < seconds - 1e-4f; t += dt)
            Frame(dt);
    }
    // The front end alone, driven as its host drives it.
    void FrontEndFrame(float dt = 1.0f / 60.0f)
    {
        // The overlay moves first, so the menus see this frame's fade and boxes. The front end
        // must be open, as the pointer is not checked.
        g_pGlobalUI->Update(dt);
        g_pFrontEnd->Update(dt);
    }
    StateBase* MenuTop() const { return g_pFrontEnd ? g_pFrontEnd->GetMenuMachine().GetTop() : nullptr; }
    unsigned int MenuDepth() const { return g_pFrontEnd ? g_pFrontEnd->GetMenuMachine().GetDepth() : 0u; }
    FrontEndStateMainMenu* MainMenu() const
    {
        // Looks the screen up by id, so it need not be on top. Null when the front end is closed,
        // the screen is not stacked, or a recording state was registered under its id.
        return g_pFrontEnd ? dynamic_cast<FrontEndStateMainMenu*>(
                                 g_pFrontEnd->GetMenuMachine().FindState(FrontEnd::STATE_MAIN_MENU))
                           : nullptr;
    }
    // Returns the live save, not a copy, so a flag written through Progress() is what the menus
    // read next. Valid only between OpenSave and TearDown.
    GameSaveData& Save() { return *g_pGameSaveDataManager->GetSaveData(); }
    GameSaveDataProgress& Progress() { return *Save().GetProgress(); }
    GlobalUIModalScreen& Modal() { return *g_pGlobalUI->GetModal(); }
    // Reads how far the fade has come; 1 is the fully black screen.
    float FadeValue() { return g_pGlobalUI->GetFade()->m_fade.m_fCurrent; }
    // The title ids of the queued boxes, oldest first.
    std::vector<unsigned int> BoxTitles()
    {
        std::vector<unsigned int> titles;
        for (unsigned int i = 0; i < Modal().GetCount(); ++i)
            titles.push_back(Modal().GetMessage(i).m_uTitle);
        return titles;
    }
    // Answers the front box (0 OK, 1 Back) the way its button does.
    void AnswerBox(int button)
    {
        // Fails the test on an empty queue before message 0 is touched.
        ASSERT_GT(Modal().GetCount(), 0u);
        GlobalUIModalScreen::Message& message = Modal().GetMessage(0);
        if (message.m_pCallback)
            message.m_pCallback(message.m_pContext, button);
        message.m_pCallback = nullptr;
        Modal().m_messages.RemoveAtIndex(0);
    }
    // A touch on the menu layout's control named name, as its release event.
    static void Touch(FrontEndStateBase* state, const char* event)
    {
        // Only the hashed event reaches the state; the touch is a default one and the node is
        // null.
        state->OnTouch(KeUITouch(), nullptr, KeNameHash(event));
    }

    // Members are destroyed in reverse order, so the state machine goes first and the packs go
    // while the managers and the resource scope still stand. Keep the managers at the top.
    KeUITestManagers m_managers;
    TrackTest::ResourceScope m_resources;
    TrackTest::Pack m_trackPack;
    Content m_content;
    // Held by pointer so that a test can drop the layouts with reset() and register a different
    // set before opening the front end.
    std::unique_ptr<KeUITestPack> m_uiPack;
    GameSaveDataServices m_services;
    std::string m_dir;
    GlobalUITestLink m_link;
    StateMachine m_game;
};
