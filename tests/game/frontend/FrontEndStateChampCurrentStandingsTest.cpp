// The championship standings over the front end's test world and the front
// end's pack (its trophies): when the service park comes, what leaving it
// asks and commits, the final place with its trophy and colour, and the way
// back to the new championship when it is over.
#include "game/frontend/FrontEndStateChampCurrentStandings.h"

#include "engine/scene/KeSceneNodeEntity.h"
#include "game/frontend/FrontEndStateChampNew.h"
#include "game/frontend/FrontEndUIControlTypes.h"
#include "game/frontend/FrontEndUILeaderboard.h"
#include "game/savedata/GameSaveDataAchievements.h"
#include "game/savedata/GameSaveDataChampionship.h"
#include "game/savedata/GameSaveDataProfiles.h"
#include "game/savedata/GameSaveDataRally.h"
#include "tests/game/frontend/FrontEndRenderTestSupport.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace
{
// Loaded in SetUp and unloaded in CloseViews; it must stay loaded as long as a screen can show a
// trophy model.
const char* const k_FRONTEND_PACK = "data/database/frontend.res";
typedef FrontEndStateChampCurrentStandings Standings;
constexpr unsigned int k_DRIVERS = 8;

// One text serves as id and shown name, so the services' table, the save's profiles and the stage
// leaderboards all mean the same driver.
std::string Driver(unsigned int d)
{
    return "driver " + std::to_string(d);
}

ProfileId DriverId(unsigned int d)
{
    return ProfileId(&ProfileIdType::AI_DRIVER, KeStringT<char>(Driver(d).c_str()));
}

std::string Text(unsigned int id)
{
    return GlobalUITestContent::Narrow(g_pKeUIManager->GetString(id));
}
}  // namespace

// Prepares a championship in the save and opens the standings over it. UnderWay or FinishedAt
// writes the save first, Enter then opens the screen, Leave plays an exit to its end, and Reopen
// clears the menus for the next case. Changes to the championship belong before Enter when the
// screen is to read them on entry.
class FrontEndStateChampCurrentStandingsTest : public FrontEndRenderTest
{
protected:
    void AddContent(Content& content) override
    {
        FrontEndUIControlTypes::Register();
        Content::Node root = Content::Canvas("champ_curr_standings");
        Content::Node left = Content::MakeNode("left", "text", 0, 0, 640, 720);
        // The standings and the service park are siblings in the same place; the screen shows one
        // and hides the other, which the tests read through Shown.
        Content::Node standings = Content::MakeNode("standings", "text", 0, 0, 640, 720);
        standings.m_children.push_back(Content::MakeNode("leaderboard_table", "kestaleaderboard", 45, 176, 550, 425));
        left.m_children.push_back(standings);
        Content::Node repair = Content::MakeNode("repair", "text", 0, 0, 640, 720);
        repair.m_children.push_back(Content::MakeNode("repaircar", "repaircar", 45, 176, 550, 360));
        left.m_children.push_back(repair);
        root.m_children.push_back(left);
        Content::Node right = Content::MakeNode("right", "text", 0, 0, 1280, 720);
        Content::Node card = Content::MakeNode("stageinfo", "text", 680, 130, 550, 330);
        card.m_children.push_back(Content::MakeNode("unlocked", "text"));
        card.m_children.push_back(Content::MakeNode("stagename", "text"));
        card.m_children.push_back(Content::MakeNode("map", "image", 400, 10, 140, 160));
        right.m_children.push_back(card);
        for (const char* name : {"globe", "trophy_bg", "trophy_fail"})
            right.m_children.push_back(Content::MakeNode(name, "image", 805, 140, 300, 300));
        right.m_children.push_back(Content::MakeNode("trophy", "image", 855, 190, 200, 200));
        right.m_children.push_back(Content::Button("quit", "restart", 855, 540));
        root.m_children.push_back(right);
        content.AddLayout("champ_curr_standings", root);
        // These texts equal their ids, so a test can expect the id itself, as with
        // "CHAMP_FIRST_STAGE_TEXT". The formats below carry distinct endings such as "trophy",
        // "next" and "last", so that the text tells which one was chosen.
        for (const char* id : {"SERVICE_TIP_TITLE", "SERVICE_TIP_TEXT", "SERVICE_LEAVE_TEXT", "CHAMP_RESTART_TITLE",
                               "CHAMP_RESTART_TEXT", "CHAMP_TIP_TITLE", "CHAMP_TIP_TEXT", "CHAMP_TIP_MESSAGE",
                               "CHAMP_FIRST_STAGE_TEXT"})
            content.AddString(id, id);
        content.AddString("CHAMP_STAGE_PROGRESS_TEXT", "%u of %u");
        content.AddString("CHAMP_WINNER_TEXT", "won %s");
        content.AddString("CHAMP_TROPHY_TEXT", "%s in %s, trophy");
        content.AddString("CHAMP_NEXT_RALLY_TEXT", "%s in %s, next");
        content.AddString("CHAMP_LAST_RALLY_TEXT", "%s in %s, last");
        content.AddString("REPAIR_TIME_TEXT", "left %s");
    }
    void SetUp() override
    {
        FrontEndRenderTest::SetUp();
        g_pKeResourceManager->LoadResource(KeStringT<char>(k_FRONTEND_PACK));
        FinishLoading();
        FrontEnd::Open();
        // Pines: two stages, next rally dunes (open), trophies for the first five.
        g_pTrackDatabase->GetRallyForEdit(0).m_championshipPosition = 5;
        Progress().m_uLastRally = 0;
        Progress().m_uLastGameType = 3;
        // Marks both tips as already shown, so that their boxes do not mix with the ones the tests
        // read and answer.
        Progress().m_uFlags |= Standings::k_SERVICE_TIP_FLAG | FrontEndStateChampNew::k_TIP_SHOWN_FLAG;
        // Eight opponents, known to the save as the table's drivers are.
        for (unsigned int d = 0; d < k_DRIVERS; ++d)
        {
            // Each opponent is entered twice, in the services' driver table and as a profile in
            // the save, under the same id.
            m_services.m_tables.m_aiDrivers.push_back({Driver(d), 0u});
            Save().GetProfiles()->CreateOrUpdateProfile(GameSaveDataProfiles::PROFILE_AI_DRIVER, DriverId(d),
                                                        KeStringT<char>(Driver(d).c_str()), KeStringT<char>(""), 0);
        }
    }
    void CloseViews() override
    {
        // The order is needed: the screens let go of their models, the renderer finishes what it
        // still has queued, and only then is the pack unloaded.
        FrontEnd::Close();
        g_pRenderManager->Flush();
        g_pKeResourceManager->UnloadResource(KeStringT<char>(k_FRONTEND_PACK));
    }
    GameSaveDataChampionship& Championship() { return *Save().GetChampionship(); }
    // A championship on rally 0 with `driven` stages posted; a damaged car when asked.
    void UnderWay(unsigned int driven, unsigned int damaged)
    {
        KeCoreRandom random;
        // A fixed seed makes every run start the same championship.
        random.init_genrand(7);
        Championship().StartNew(0, &random);
        Championship().m_uStarted = 1;
        // Opponent d drives every stage in 100 + 10 d seconds.
        for (unsigned int s = 0; s < Championship().GetStageCount(); ++s)
        {
            for (unsigned int d = 0; d < k_DRIVERS; ++d)
                Championship().GetStage(s).m_leaderboard.UpdateEntry(DriverId(d), 100.0f + 10.0f * float(d), 0, 0, 0);
        }
        // Moves the championship on without posting a time for us; only FinishedAt gives us times.
        Championship().m_uCurrentStage = driven;
        if (damaged)
        {
            // Fifteen values in the save's order: engine, driveline, four of the body, four of the
            // suspension, four of the wheels, and a last one with no row in the service park. Each
            // group holds one repeated value, so its mean is that value.
            const float values[GameSaveDataDamage::k_COUNT] = {0.3f, 0.2f, 0.4f, 0.4f, 0.4f, 0.4f, 0.1f,
                                                               0.1f, 0.1f, 0.1f, 0.5f, 0.5f, 0.5f, 0.5f, 0.7f};
            for (unsigned int i = 0; i < GameSaveDataDamage::k_COUNT; ++i)
                Championship().m_damage.m_fValues[i] = values[i];
        }
    }
    // Every stage driven in the same time, chosen so that we finish at place
    // `position` (0 first); false when no time gives that place.
    bool FinishedAt(unsigned int position)
    {
        UnderWay(0, 0);
        auto placeFor = [this](float time) {
            // PostTime works on the current stage, so the index is moved along before each post.
            for (unsigned int s = 0; s < Championship().GetStageCount(); ++s)
            {
                Championship().m_uCurrentStage = s;
                Championship().PostTime(time, 0, 0);
            }
            // The finished mark comes first, then the totals are rebuilt, and only then is our
            // place read from them.
            Championship().m_uCurrentStage = GameSaveDataChampionship::k_FINISHED;
            Championship().UpdateTotalLeaderboard();
            unsigned int place = 0;
            float total = 0.0f;
            Championship().GetCurrentPosAndTime(place, total);
            return place;
        };
        // Opponent d finishes in n (100 + 10 d): a time 5 s under theirs lands just ahead of d.
        const unsigned int got = placeFor(95.0f + 10.0f * float(position));
        return got == position;
    }
    // Builds the stack main menu, new championship, standings, one request at a time, so that
    // leaving the standings has the real screen below to return to. The reference is good only
    // while the screen is on the stack; Reopen ends it.
    Standings& Enter()
    {
        StateMachine& machine = g_pFrontEnd->GetMenuMachine();
        machine.ReqGosub(FrontEnd::STATE_MAIN_MENU);
        machine.ProcessStateChanges();
        machine.ReqGosub(FrontEnd::STATE_CHAMP_NEW);
        machine.ProcessStateChanges();
        machine.ReqGosub(FrontEnd::STATE_CHAMP_CURRENT_STANDINGS);
        machine.ProcessStateChanges();
        Standings* state = dynamic_cast<Standings*>(MenuTop());
        EXPECT_NE(nullptr, state);
        Settle();
        return *state;
    }
    void Settle()
    {
        // Sixty frames make one second, as the trophy's turn of 0.6 radians over as many frames
        // shows; enough for a slide out and the next one in.
        for (unsigned int i = 0; i < 60; ++i)
            FrontEndFrame();
    }
    // Next (or back) and the frames its slides take.
    void Leave(Standings& state, FrontEndStateBase::eStateEvent event)
    {
        state.AnimateOut(event);
        Settle();
    }
    // Drops the menu stack and the pending request, so that a case cannot pass on the request of
    // the one before. The save is not reset.
    void Reopen()
    {
        FrontEnd::Close();
        FrontEnd::Open();
    }
    static unsigned int Shown(Standings& state, const char* name)
    {
        KeUIControlBase* control = state.GetNamedControl(name);
        // A missing control gives 0xFF, which equals neither 0 nor 1, so a misspelt name fails the
        // check and cannot pass as hidden.
        return control ? control->m_uVisible : 0xFFu;
    }
};

TEST_F(FrontEndStateChampCurrentStandingsTest, TheServiceParkComesBeforeEveryOtherStageOfADamagedCar)
{
    // The service park needs three things together: an even, non-zero number of driven stages, a
    // damaged car and an offer not yet taken. The first case has all of them, and each of the
    // others lacks one or more.
    const struct
    {
        const char* name;
        unsigned int driven;
        unsigned int damaged;
        unsigned int offered;   // the offer flag, set by every posted stage
        unsigned int repair;    // 1: the service park opens, 0: the race starts
    } k_CASES[] = {{"after the second stage, damaged", 2, 1, 1, 1},
                   {"after the third stage", 3, 1, 1, 0},
                   {"before the first stage (a new start clears the damage)", 0, 0, 1, 0},
                   {"after the second stage, undamaged", 2, 0, 1, 0},
                   {"offer already taken", 2, 1, 0, 0}};
    // A third stage, so that three stages can have been driven.
    g_pTrackDatabase->GetRallyForEdit(0).m_stages.Add(g_pTrackDatabase->GetRally(0).m_stages[1]);
    for (const auto& c : k_CASES)
    {
        SCOPED_TRACE(c.name);
        UnderWay(c.driven, c.damaged);
        // Overwrites whatever the new championship set, and does so before Enter.
        Championship().m_uStandingsPending = c.offered;
        Standings& state = Enter();
        EXPECT_EQ(unsigned(Standings::VIEW_STANDINGS), state.GetView());
        Leave(state, FrontEndStateBase::EVENT_NEXT);
        // Without a service park, next keeps the standings in view and asks for the race at once;
        // with one, no request may be made yet.
        EXPECT_EQ(c.repair ? unsigned(Standings::VIEW_REPAIR) : unsigned(Standings::VIEW_STANDINGS), state.GetView());
        EXPECT_EQ(c.repair ? FrontEnd::REQUEST_NONE : FrontEnd::REQUEST_GO_IN_GAME, g_pFrontEnd->GetRequest());
        EXPECT_EQ(c.repair, Shown(state, "repair"));
        EXPECT_EQ(c.repair ? 0u : 1u, Shown(state, "standings"));
        Reopen();
    }
}

TEST_F(FrontEndStateChampCurrentStandingsTest, BackFromTheServiceParkShowsTheStandingsAndNextReopensIt)
{
    UnderWay(2, 1);
    Standings& state = Enter();
    Leave(state, FrontEndStateBase::EVENT_NEXT);
    ASSERT_EQ(unsigned(Standings::VIEW_REPAIR), state.GetView());
    EXPECT_EQ(KeNameHash("TITLE_SERVICE_PARK"), state.GetTitle());
    // Back has two meanings on this screen: in the service park it only changes the view, so the
    // stack must stay as it is.
    Leave(state, FrontEndStateBase::EVENT_BACK);
    EXPECT_EQ(unsigned(Standings::VIEW_STANDINGS), state.GetView());
    EXPECT_EQ(&state, MenuTop()) << "back leaves the service park, not the screen";
    EXPECT_EQ(KeNameHash("TITLE_STANDINGS"), state.GetTitle());
    Leave(state, FrontEndStateBase::EVENT_NEXT);
    EXPECT_EQ(unsigned(Standings::VIEW_REPAIR), state.GetView()) << "the offer lasts until the race starts";
    EXPECT_EQ(FrontEnd::REQUEST_NONE, g_pFrontEnd->GetRequest());
}

TEST_F(FrontEndStateChampCurrentStandingsTest, LeavingWithAMinuteOfRepairTimeLeftAsksFirst)
{
    const struct
    {
        float secondsLeft;
        unsigned int asks;
    } k_CASES[] = {{59.6f, 1}, {59.4f, 0}, {7200.0f, 1}, {0.0f, 0}};
    // The time left is rounded to whole seconds before it is compared with a minute: 59.6 counts
    // as 60 and asks, 59.4 counts as 59 and does not.
    for (const auto& c : k_CASES)
    {
        SCOPED_TRACE(c.secondsLeft);
        UnderWay(2, 1);
        Standings& state = Enter();
        Leave(state, FrontEndStateBase::EVENT_NEXT);
        ASSERT_NE(nullptr, state.GetRepairPanel());
        // The budget is the share of the repair time still left, where 1 stands for 7200 s; 59.6 s
        // is therefore about 0.0083.
        state.GetRepairPanel()->m_budget = c.secondsLeft / Standings::k_REPAIR_SECONDS;
        Modal().m_messages.RemoveAll();
        // The boxes are answered before the overlay runs a frame: the test's
        // box layout has no buttons, so a shown box would close unanswered.
        state.AnimateOut(FrontEndStateBase::EVENT_NEXT);
        EXPECT_EQ(c.asks ? std::vector<unsigned int>{KeNameHash("SERVICE_TIP_TITLE")} : std::vector<unsigned int>{},
                  BoxTitles());
        // Button 1 is no and keeps the service park open; button 0, further down, is yes and goes
        // on to the race.
        if (c.asks)
            AnswerBox(1);
        Settle();
        EXPECT_EQ(c.asks ? FrontEnd::REQUEST_NONE : FrontEnd::REQUEST_GO_IN_GAME, g_pFrontEnd->GetRequest());
        if (c.asks)
        {
            EXPECT_EQ(unsigned(Standings::VIEW_REPAIR), state.GetView()) << "no: stays in the service park";
            // The refused exit must leave the screen able to start another one, and the question
            // has to come again.
            state.AnimateOut(FrontEndStateBase::EVENT_NEXT);
            AnswerBox(0);
            Settle();
            EXPECT_EQ(FrontEnd::REQUEST_GO_IN_GAME, g_pFrontEnd->GetRequest()) << "yes: the race";
        }
        Reopen();
    }
}

TEST_F(FrontEndStateChampCurrentStandingsTest, StartingTheStageCommitsTheKnobsInOrderAndClearsTheOffer)
{
    const struct
    {
        const char* name;
        // Repairs count from 1% of the 7200 s, that is 72 s: 60 s is 0.83% and leaves the count at
        // 0, while 3600 s is half and makes it 1.
        float secondsSpent;
        unsigned int repairsUsed;
    } k_CASES[] = {{"untouched", 0.0f, 0}, {"under 1% spent", 60.0f, 0}, {"an hour spent", 3600.0f, 1}};
    for (const auto& c : k_CASES)
    {
        SCOPED_TRACE(c.name);
        UnderWay(2, 1);
        Standings& state = Enter();
        Leave(state, FrontEndStateBase::EVENT_NEXT);
        FrontEndUIRepairCar* panel = state.GetRepairPanel();
        ASSERT_NE(nullptr, panel);
        // Five rows stand for the fifteen saved values, because body, suspension and wheels have
        // one row each for their four parts.
        ASSERT_EQ(5u, panel->m_entries.GetCount());
        // The rows read the carried damage: engine, driveline, then the group means.
        const float expected[5] = {0.3f, 0.2f, 0.1f, 0.4f, 0.5f};
        for (unsigned int i = 0; i < 5; ++i)
        {
            EXPECT_EQ(Standings::k_ENTRY_IDS[i], panel->m_entries[i].m_titleId);
            EXPECT_NEAR(expected[i], panel->m_entries[i].m_knob, 1e-5f);
        }
        // The player mends: every row down to half of what it was.
        for (unsigned int i = 0; i < 5; ++i)
            panel->m_entries[i].m_knob = 0.5f * expected[i];
        // Set apart from the knobs, which are halved in every case, so only the time spent can
        // make the repair count differ.
        panel->m_budget = 1.0f - c.secondsSpent / Standings::k_REPAIR_SECONDS;
        Modal().m_messages.RemoveAll();
        state.AnimateOut(FrontEndStateBase::EVENT_NEXT);
        // Each case leaves more than a minute (7200, 7140 or 3600 s), so the question is due; 0
        // answers yes and lets the stage start.
        if (Modal().GetCount() != 0)
            AnswerBox(0);
        Settle();
        ASSERT_EQ(FrontEnd::REQUEST_GO_IN_GAME, g_pFrontEnd->GetRequest());
        const GameSaveDataDamage& damage = Championship().m_damage;
        EXPECT_NEAR(0.15f, damage.m_fValues[0], 1e-5f);
        EXPECT_NEAR(0.10f, damage.m_fValues[1], 1e-5f);
        // A group's row is committed to its parts so that their mean follows the knob: the
        // suspension goes from 0.1 to 0.05, the body from 0.4 to 0.2 and the wheels from 0.5 to
        // 0.25.
        EXPECT_NEAR(0.05f, damage.GetSuspensionTotal(), 1e-5f);
        EXPECT_NEAR(0.20f, damage.GetBodyTotal(), 1e-5f);
        EXPECT_NEAR(0.25f, damage.GetWheelTotal(), 1e-5f);
        // The last value has no row to mend it, yet the commit clears it from 0.7 to 0.
        EXPECT_EQ(0.0f, damage.m_fValues[GameSaveDataDamage::k_COUNT - 1]);
        EXPECT_EQ(c.repairsUsed, Championship().m_uRepairsUsed);
        EXPECT_EQ(0u, Championship().m_uStandingsPending);
        Reopen();
    }
}

TEST_F(FrontEndStateChampCurrentStandingsTest, AReturnInTheServiceParkRefillsItFromTheSavedDamage)
{
    UnderWay(2, 1);
    Standings& state = Enter();
    Leave(state, FrontEndStateBase::EVENT_NEXT);
    FrontEndUIRepairCar* panel = state.GetRepairPanel();
    ASSERT_NE(nullptr, panel);
    panel->m_entries[0].m_knob = 0.0f;
    panel->m_budget = 0.5f;
    // Reports the move as the panel would, which refreshes the time text: half of 7200 s reads
    // 01:00:00.
    state.OnValueChanged(panel, panel->m_entries[0], 0);
    EXPECT_EQ(std::string("left 01:00:00"), Text(KeNameHash("REPAIR_TIME_TEXT")));
    // A header shortcut covers the screen and comes back.
    Leave(state, FrontEndStateBase::EVENT_OPTIONS);
    ASSERT_NE(&state, MenuTop());
    MenuTop()->ReturnState();
    g_pFrontEnd->GetMenuMachine().ProcessStateChanges();
    Settle();
    ASSERT_EQ(&state, MenuTop());
    EXPECT_EQ(unsigned(Standings::VIEW_REPAIR), state.GetView());
    // Only starting the stage writes the knobs to the save. The return therefore reads the saved
    // 0.3 again and gives back the full two hours.
    EXPECT_EQ(1.0f, panel->m_budget);
    EXPECT_NEAR(0.3f, panel->m_entries[0].m_knob, 1e-5f) << "the uncommitted move is dropped";
    EXPECT_EQ(std::string("left 02:00:00"), Text(KeNameHash("REPAIR_TIME_TEXT")));
}

TEST_F(FrontEndStateChampCurrentStandingsTest, TheStatusLineTableAndQuitFollowTheChampionship)
{
    // With no trophy places and no next rally, a finished championship is left with the "last"
    // text; otherwise fourth place would earn a trophy or point to the next rally.
    g_pTrackDatabase->GetRallyForEdit(0).m_championshipPosition = 0;
    g_pTrackDatabase->GetRallyForEdit(0).m_nextRally = 0;
    const struct
    {
        const char* name;
        int driven;   // -1: finished at position 3 (fourth)
        const char* text;
        // Quit is offered only between the first and the last stage: there is nothing to give up
        // before the start or after the end. The stage card goes away only once the championship
        // is finished.
        unsigned int quit;
        unsigned int card;
        unsigned int rows;   // every driver and us, timed or not
    } k_CASES[] = {{"before the first stage", 0, "CHAMP_FIRST_STAGE_TEXT", 0, 1, k_DRIVERS + 1},
                   {"one stage driven", 1, "1 of 2", 1, 1, k_DRIVERS + 1},
                   {"finished fourth, no trophy, no next rally", -1, "4th in Pine Rally, last", 0, 0, k_DRIVERS + 1}};
    for (const auto& c : k_CASES)
    {
        SCOPED_TRACE(c.name);
        if (c.driven < 0)
            ASSERT_TRUE(FinishedAt(3));
        else
            UnderWay(unsigned(c.driven), 0);
        Standings& state = Enter();
        EXPECT_EQ(std::string(c.text), Text(KeNameHash("UNIQUE_STAGE_TEXT")));
        EXPECT_EQ(c.quit, Shown(state, "quit"));
        EXPECT_EQ(c.card, Shown(state, "stageinfo"));
        FrontEndUILeaderboard* table = dynamic_cast<FrontEndUILeaderboard*>(state.GetNamedControl("leaderboard_table"));
        ASSERT_NE(nullptr, table);
        EXPECT_EQ(c.rows, table->GetShownItems().GetCount());
        Reopen();
    }
}

TEST_F(FrontEndStateChampCurrentStandingsTest, TheNextStagesCardShowsItsOwnMap)
{
    // One stage is driven, so the card has to show the second one.
    UnderWay(1, 0);
    Standings& state = Enter();
    KeUIControlBase* map = state.GetNamedControl("map");
    ASSERT_NE(nullptr, map);
    EXPECT_EQ(KeNameHash("STAGE_CARD_9696"), map->m_uTextureHash);
    // A registered name is not enough: the entry could exist without a texture, so both are
    // checked.
    const KeUIManager::TextureEntry* entry = g_pKeUIManager->GetTexture(map->m_uTextureHash);
    ASSERT_NE(nullptr, entry);
    EXPECT_NE(nullptr, entry->m_texture.Get()) << "the card's own picture, never an empty one";
    EXPECT_EQ(0.0f, map->m_colour.c[3]) << "hidden until drawn, then faded in";
}

TEST_F(FrontEndStateChampCurrentStandingsTest, TheFinalPlaceShowsItsTrophyAndColour)
{
    // Positions count from 0 and the first five places earn a trophy. First and second have slots
    // of their own, fourth still falls into slot 2, and position 5 is just past the limit: no
    // model, the fail image and colour slot 3.
    const struct
    {
        unsigned int position;
        int model;   // trophy slot shown, -1 none
        unsigned int fail;
        unsigned int colourSlot;
        const char* text;
    } k_CASES[] = {{0, 0, 0, 0, "won Pine Rally"},
                   {1, 1, 0, 1, "2nd in Pine Rally, trophy"},
                   {3, 2, 0, 2, "4th in Pine Rally, trophy"},
                   {5, -1, 1, 3, "6th in Pine Rally, next"}};
    for (const auto& c : k_CASES)
    {
        SCOPED_TRACE(c.position);
        ASSERT_TRUE(FinishedAt(c.position));
        Standings& state = Enter();
        EXPECT_EQ(KeNameHash("TITLE_FINAL_STANDINGS"), state.GetTitle());
        EXPECT_EQ(std::string(c.text), Text(KeNameHash("UNIQUE_STAGE_TEXT")));
        EXPECT_EQ(c.model >= 0 ? 1u : 0u, Shown(state, "trophy"));
        EXPECT_EQ(c.model >= 0 ? 1u : 0u, state.GetTrophyModel().GetIsEnabled());
        if (c.model >= 0)
        {
            ASSERT_NE(nullptr, state.GetTrophyModel().GetModel());
            // Compares the definition behind the shown model, so a trophy of the wrong slot fails
            // even though a model is there.
            EXPECT_EQ(FrontEndStateChampNew::FindTrophyModel(unsigned(c.model)),
                      state.GetTrophyModel().GetModel()->GetEntityDefinition());
        }
        EXPECT_EQ(c.fail, Shown(state, "trophy_fail"));
        EXPECT_EQ(1u, Shown(state, "trophy_bg"));
        float colour[4];
        // This checks which slot was chosen; the literal numbers after the loop pin the colour of
        // slot 2 itself, which a comparison with the same function could not do.
        Standings::GetTrophyColour(c.colourSlot, colour);
        const KeUIControlBase::Colour& shown = state.GetNamedControl("trophy_bg")->m_colour;
        for (unsigned int i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ(colour[i], shown.c[i]);
        Reopen();
    }
    float third[4];
    Standings::GetTrophyColour(2, third);
    EXPECT_FLOAT_EQ(0.95f, third[0]);
    EXPECT_FLOAT_EQ(0.40f, third[1]);
    EXPECT_FLOAT_EQ(0.047f, third[2]);
    EXPECT_FLOAT_EQ(0.23f, third[3]);
}

TEST_F(FrontEndStateChampCurrentStandingsTest, AWonTrophyTurnsItsBackgroundAndAFaultlessRunEarnsTheAchievement)
{
    // The achievement takes at least three stages and no repairs. The case that earns it comes
    // last because the progress is kept between cases: once earned, it would also show in any case
    // after it.
    const struct
    {
        const char* name;
        unsigned int stages;
        unsigned int repairsUsed;
        unsigned int achieved;
    } k_CASES[] = {{"two stages, no repairs", 2, 0, 0}, {"three stages, repaired", 3, 1, 0},
                   {"three stages, no repairs", 3, 0, 1}};
    for (const auto& c : k_CASES)
    {
        SCOPED_TRACE(c.name);
        TrackDatabase::Zorav& rally = g_pTrackDatabase->GetRallyForEdit(0);
        // Grows or shrinks the rally to the case's length, whatever length the previous case left;
        // this has to happen before the championship is started on it.
        while (rally.m_stages.GetCount() < c.stages)
            rally.m_stages.Add(rally.m_stages[0]);
        while (rally.m_stages.GetCount() > c.stages)
            rally.m_stages.RemoveAtIndex(rally.m_stages.GetCount() - 1);
        ASSERT_TRUE(FinishedAt(1));
        // Set after FinishedAt, which starts a new championship, and before Enter, since the
        // screen judges the run when it opens.
        Championship().m_uRepairsUsed = c.repairsUsed;
        Standings& state = Enter();
        const GameSaveDataAchievements& achievements = Progress().GetAchievements();
        const std::vector<uint32_t>& pending = achievements.GetPending();
        // A freshly earned achievement may still be waiting in the pending list, so either place
        // counts as achieved.
        const unsigned int achieved =
            achievements.GetCompleted(Standings::k_NO_REPAIR_ACHIEVEMENT) ||
            std::find(pending.begin(), pending.end(), Standings::k_NO_REPAIR_ACHIEVEMENT) != pending.end();
        EXPECT_EQ(c.achieved, achieved);
        const float before = state.GetTrophyAngle();
        for (unsigned int i = 0; i < 60; ++i)
            FrontEndFrame();
        EXPECT_NEAR(0.6f, state.GetTrophyAngle() - before, 1e-3f) << "0.6 radians a second";
        // The background's rotation follows the same angle as the trophy, so the two turn
        // together.
        EXPECT_NEAR(state.GetTrophyAngle(), state.GetNamedControl("trophy_bg")->m_localTransform.m_fRotation, 1e-6f);
        Reopen();
    }
}

TEST_F(FrontEndStateChampCurrentStandingsTest, LeavingAFinishedChampionshipClosesItAndFliesToTheRallyItOpened)
{
    // Only a next rally that exists and is open moves the player on, here to dunes at index 1. A
    // locked, missing or unnamed one leaves rally 0 selected and starts no flight.
    const struct
    {
        const char* name;
        unsigned int nextRally;   // the short-name hash the finished rally names
        unsigned int lastRally;   // the rally shown afterwards
        unsigned int flight;
    } k_CASES[] = {{"names an open rally", KeNameHash("dunes"), 1, 1},
                   {"names a locked rally", KeNameHash("ring"), 0, 0},
                   {"names no rally", 0, 0, 0},
                   {"names a rally that is not there", KeNameHash("nowhere"), 0, 0}};
    for (const auto& c : k_CASES)
    {
        SCOPED_TRACE(c.name);
        g_pTrackDatabase->GetRallyForEdit(0).m_nextRally = c.nextRally;
        // The first case moves this to 1, so it is put back before each championship.
        Progress().m_uLastRally = 0;
        ASSERT_TRUE(FinishedAt(2));
        Standings& state = Enter();
        // Kept before leaving, because the standings are gone from the stack once the screen below
        // is on top.
        StateBase* below = state.m_pBelow;
        ASSERT_NE(nullptr, below);
        ASSERT_EQ(FrontEnd::STATE_CHAMP_NEW, below->m_id);
        state.AnimateOut(FrontEndStateBase::EVENT_NEXT);
        // Stops on the very frame the lower screen comes up, while the globe's blend has hardly
        // begun; running on for a fixed time would let the remaining blend drop below the 1.5 s
        // checked next.
        for (unsigned int i = 0; i < 60 && MenuTop() != below; ++i)
            FrontEndFrame();
        ASSERT_EQ(below, MenuTop());
        // The flight: the globe waits on the finished rally, then blends to the new one.
        EXPECT_EQ(c.flight, g_pFrontEnd->GetGlobe().GetBlendTimeLeft() > 1.5f ? 1u : 0u);
        EXPECT_EQ(FrontEnd::REQUEST_NONE, g_pFrontEnd->GetRequest()) << "no race after the last stage";
        EXPECT_EQ(0u, Championship().m_uStarted) << "closed";
        EXPECT_EQ(c.lastRally, Progress().m_uLastRally);
        Reopen();
    }
}
