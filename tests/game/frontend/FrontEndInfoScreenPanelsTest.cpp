/*
 * Checks the panels that the front end lends to other screens: the ghost's setup copied into the
 * tuning panel, the stage's times table, and the options and tuning controls inside the intro,
 * pause and results screens. The panels take no stage as an argument; they look it up from the
 * last rally, stage and game type in the save, so each test sets those first. The first tests call
 * the panels directly. The later ones reach them through the static GlobalUIInfoPanels pointer, by
 * showing a screen or sending it a touch event, and read the results back from the controls. The
 * static pointers are set for each test and put back after it.
 */
#include "game/frontend/FrontEndInfoScreenPanels.h"

#include "engine/core/KeCoreAllocator.h"
#include "game/frontend/FrontEndUIControlTypes.h"
#include "game/frontend/FrontEndUILeaderboard.h"
#include "game/frontend/FrontEndUIOptions.h"
#include "game/frontend/FrontEndUIOptionsData.h"
#include "game/frontend/FrontEndUITuning.h"
#include "game/hud/HUDLink.h"
#include "game/hud/HUDObjUniqueIntro.h"
#include "game/hud/HUDObjUniquePause.h"
#include "game/hud/HUDObjUniqueResults.h"
#include "game/hud/UniqueScreenKeys.h"
#include "game/savedata/GameSaveDataChampionship.h"
#include "game/savedata/GameSaveDataProfiles.h"
#include "game/savedata/GameSaveDataRally.h"
#include "game/savedata/GameSaveDataStage.h"
#include "game/savedata/ProfileId.h"
#include "tests/engine/ui/KeUITestFont.h"
#include "tests/engine/ui/KeUITestSupport.h"
#include "tests/game/frontend/FrontEndTestSupport.h"
#include "game/track/HUDSubject.h"

namespace
{
// TEST_F names a suite after its fixture, so the alias gives these tests a suite name of their own
// with nothing added to FrontEndTest.
typedef FrontEndTest FrontEndInfoScreenPanelsTest;
}  // namespace

TEST_F(FrontEndInfoScreenPanelsTest, TheGhostButtonCopiesTheShownGhostsSetupInThePlayersColour)
{
    FrontEndInfoScreenPanels panels;
    KeCoreRefPtr<FrontEndUITuning> tuning(KeCoreAllocator::New<FrontEndUITuning>());
    // The colour is one that the ghost does not have, so that a copy which took the ghost's colour
    // would show.
    VehicleSetup own = tuning->m_setup;
    own.m_uColour = 0x11223344u;
    tuning->SetSetup(own, 0);

    // The last rally and stage choose whose ghost the panels look for. The record fetched below is
    // that same stage's.
    Progress().SetLastRally(0);
    Progress().m_uLastStage = 0;
    const TrackDatabase::Zorav& rally = g_pTrackDatabase->GetRally(0);
    GameSaveDataStage* record = Progress().GetRallyData(rally.GetId())->GetStageData(rally.m_stages[0].m_stageId);
    ASSERT_NE(nullptr, record);
    // Without a ghost the copy reports 0 and leaves the setup as it was.
    EXPECT_EQ(0u, panels.GetHasGhostTime()) << "no ghost yet";
    EXPECT_EQ(0u, panels.LoadTuningFromGhost(tuning.Get()));
    EXPECT_EQ(0x11223344u, tuning->m_setup.m_uColour);

    VehicleSetup ghostSetup = own;
    ghostSetup.m_uColour = 0xFF0000FFu;
    // A final drive 10 per cent above the player's tells a copied setup from an untouched one.
    ghostSetup.SetParamF32(VehicleSetup::k_FINAL_DRIVE, own.GetParamF32(VehicleSetup::k_FINAL_DRIVE) * 1.1f);
    const float times[4] = {61.5f, 20.0f, 40.0f, 50.0f};
    // The stage has no ghost yet, so this one is stored whatever its time.
    record->StoreOurGhostIfBetter(std::vector<GhostFrame>(4), 1u, times, ghostSetup);
    EXPECT_EQ(1u, panels.GetHasGhostTime());
    EXPECT_EQ(1u, panels.LoadTuningFromGhost(tuning.Get()));
    EXPECT_FLOAT_EQ(ghostSetup.GetParamF32(VehicleSetup::k_FINAL_DRIVE),
                    tuning->m_setup.GetParamF32(VehicleSetup::k_FINAL_DRIVE));
    EXPECT_EQ(0x11223344u, tuning->m_setup.m_uColour) << "the player's own colour stays";
    // A null panel gives 0 even now that there is a ghost to copy.
    EXPECT_EQ(0u, panels.LoadTuningFromGhost(nullptr));
}

TEST_F(FrontEndInfoScreenPanelsTest, TheTimesTabListsTheStagesTableInItsOrderWithActualTimesOnEachFill)
{
    FrontEndInfoScreenPanels panels;
    KeCoreRefPtr<FrontEndUILeaderboard> table(KeCoreAllocator::New<FrontEndUILeaderboard>());
    Progress().SetLastRally(0);
    Progress().m_uLastStage = 0;
    const TrackDatabase::Zorav& rally = g_pTrackDatabase->GetRally(0);
    GameSaveDataStage* record = Progress().GetRallyData(rally.GetId())->GetStageData(rally.m_stages[0].m_stageId);
    ASSERT_NE(nullptr, record);
    // Two friends; the slower one holds two coins packed into its time.
    struct Friend
    {
        const char* m_id;
        const char* m_name;
        float m_packedTime;
    };
    // A packed time is coins x 5000 + seconds: two coins and 71.5 s make 10071.5, and the table
    // must show 71.5 again. The slower friend is entered first, so the order expected below comes
    // from sorting.
    const Friend friends[] = {{"f1", "Slow", 2.0f * 5000.0f + 71.5f}, {"f2", "Fast", 64.25f}};
    for (const Friend& f : friends)
    {
        const ProfileId id(&ProfileIdType::FACEBOOK, KeStringT<char>(f.m_id));
        // The record keeps only the id with the time. The name shown in a row comes from the
        // profile of the same id, so both are needed.
        Save().GetProfiles()->CreateOrUpdateProfile(GameSaveDataProfiles::PROFILE_OTHER, id, f.m_name, "", 0);
        record->m_friends.UpdateEntry(id, f.m_packedTime, 1000, 0, 0);
    }

    struct Case
    {
        unsigned int m_lastGameType;
        unsigned int m_championship;
    };
    // Only last game type 3 marks the table as a championship's; the rows are the same in the
    // three cases.
    for (const Case& c : {Case{0, 0}, Case{3, 1}, Case{1, 0}})
    {
        SCOPED_TRACE(c.m_lastGameType);
        Progress().SetLastGlobalGameType(c.m_lastGameType);
        // Each fill starts from an empty table: the rows never pile up.
        panels.FillStageLeaderboard(table.Get());
        EXPECT_EQ(c.m_championship, table->m_isChampionship);
        EXPECT_EQ(1u, table->m_requestWorldRankings);
        EXPECT_EQ(1u, table->m_worldEnabled) << "not a rallycross rally";
        // Turns the table to its friends' list, which GetShownItems then returns.
        table->m_showWorld = 0;
        const FrontEndUILeaderboard::Items& rows = table->GetShownItems();
        // The two friends, then the player's own row, not yet timed.
        ASSERT_EQ(3u, rows.GetCount());
        EXPECT_STREQ("Fast", rows[0].m_name.GetText());
        EXPECT_FLOAT_EQ(64.25f, rows[0].m_time);
        EXPECT_STREQ("Slow", rows[1].m_name.GetText());
        EXPECT_FLOAT_EQ(71.5f, rows[1].m_time) << "the coins stay out of the shown time";
        // Positions count from 1, so the row at index 1 has position 2.
        EXPECT_EQ(2u, rows[1].m_position);
        EXPECT_EQ(1u, rows[2].m_isOwn);
        // A time of 0 means not yet timed. It sorts last, although as a number it is the smallest.
        EXPECT_EQ(0.0f, rows[2].m_time);
    }
    // A null table is accepted; getting past this call is the whole check.
    panels.FillStageLeaderboard(nullptr);
}

namespace
{
// The race world's side of the alternative screens: only the tutorial matters here.
class TutorialLink : public HUDLink
{
public:
    unsigned int GetWorldExists() override { return 1; }
    unsigned int GetIsTutorial() override { return m_uTutorial; }
    unsigned int m_uTutorial = 0;
};

// The social network, signed in or not, keeping what it was asked to post.
class ShareLink : public GlobalUITestLink
{
public:
    unsigned int GetSocialLoggedIn() override { return m_uLoggedIn; }
    void GetPlayerProfileName(KeStringT<unsigned short>& out) override
    {
        // Engine text here is 16-bit and ends with a zero. The name comes back at the head of the
        // post checked in the last test.
        const unsigned short name[] = {'A', 'n', 'n', 0};
        out = KeStringT<unsigned short>(name);
    }
    unsigned int PostShare(const unsigned short* text) override
    {
        // Kept in order as narrow text, so that a test can compare it with plain literals.
        m_posts.push_back(KeUITestNarrow(KeStringT<unsigned short>(text)));
        return 1;
    }
    unsigned int m_uLoggedIn = 0;
    std::vector<std::string> m_posts;
};

// The alternative race screens with the front end's real panels in their
// side panels: a times table in a frame taller than its rows, the options
// rows and the tuning panel with its ghost and default buttons.
class FrontEndUniqueScreensTest : public FrontEndTest
{
protected:
    // The layout and the expected frame position both use these two values: the frame runs from 20
    // to 620, with its centre at 320.
    static constexpr float k_FRAME_Y = 20.0f;
    static constexpr float k_FRAME_HEIGHT = 600.0f;

    FrontEndUniqueScreensTest()
    {
        // The font is registered in the constructor and removed in the destructor, so it is there
        // before SetUp and stays until after TearDown, longer than the controls that draw with it.
        m_font.SetName("panelfont");
        KeUIManager::RegisterFont(m_font.GetForRegistration(), 0, nullptr, 0, nullptr);
    }
    ~FrontEndUniqueScreensTest() override
    {
        KeUIManager::UnregisterFont(m_font.GetForRegistration(), 0, nullptr, 0, nullptr);
    }
    void SetUp() override
    {
        // The base set-up comes first. The control types are registered before a test makes a
        // screen, because the layout asks for the table, options and tuning controls by type name.
        FrontEndTest::SetUp();
        FrontEndUIControlTypes::Register();
        // The static pointer will point at a member of this fixture, so the old value is kept for
        // TearDown to put back before the fixture goes.
        m_pSavedPanels = GlobalUIInfoPanels::ms_pPanels;
        GlobalUIInfoPanels::ms_pPanels = &m_panels;
        HUDLink::ms_pLink = &m_world;
        GlobalUI::ms_pLink = &m_share;
        Progress().SetLastRally(0);
        Progress().m_uLastStage = 0;
        // The run's time is the timer plus the amendment: 61 + 4.25 = 65.25 s, which the post must
        // show as 1:05:250.
        m_subject.m_fTimer = 61.0f;
        m_subject.m_fTimeAmend = 4.25f;
    }
    void TearDown() override
    {
        // The base's own link goes back before the base tears down, and no static pointer is left
        // on this fixture's members.
        GlobalUI::ms_pLink = &m_link;
        HUDLink::ms_pLink = nullptr;
        GlobalUIInfoPanels::ms_pPanels = m_pSavedPanels;
        FrontEndTest::TearDown();
    }
    // Builds the one layout that the intro, pause and results screens share here. Each screen
    // finds its parts by node name, so a renamed node would leave a null pointer in the screen.
    void AddContent(Content& content) override
    {
        // Takes the node by value and returns a copy with the font set, for the controls that draw
        // text.
        auto withFont = [](Content::Node node) {
            node.m_font = "panelfont";
            return node;
        };
        Content::Node root = Content::Canvas("unique_screen");
        Content::Node anchor = Content::MakeNode("anchor", "text", 0, 0, 1280, 720);
        Content::Node times = Content::MakeNode("_leaderboard", "image", 250, 0, 780, 700);
        // The frame and the table start with the same rectangle. The frame is what shrinks to the
        // rows, so a test can compare it with the full height.
        times.m_children.push_back(Content::MakeNode("leaderboardform", "image", 20, k_FRAME_Y, 740, k_FRAME_HEIGHT));
        times.m_children.push_back(
            withFont(Content::MakeNode("leaderboard_table", "kestaleaderboard", 20, k_FRAME_Y, 740, k_FRAME_HEIGHT)));
        Content::Node options = Content::MakeNode("_options", "image", 250, 270, 780, 300);
        Content::Node rows = withFont(Content::MakeNode("options", "kestaoptions", 20, 20, 740, 260));
        rows.m_properties.push_back({"ingame", "1"});
        options.m_children.push_back(rows);
        Content::Node tuning = Content::MakeNode("_tuning", "image", 250, 270, 780, 300);
        tuning.m_children.push_back(withFont(Content::MakeNode("tuning", "kestatuning", 20, 20, 520, 260)));
        tuning.m_children.push_back(Content::Button("tuning_ghost", "tuning_ghost", 560, 230));
        tuning.m_children.push_back(Content::Button("tuning_defaults", "tuning_defaults", 560, 160));
        const Content::Node stageInfo = Content::MakeNode("_stageinfo", "image", 250, 270, 780, 300);
        // The panels are copied into the anchor here, so they must be complete by now; a later
        // change to one would not reach the layout.
        for (const Content::Node& panel : {stageInfo, times, options, tuning})
            anchor.m_children.push_back(panel);
        Content::Node social = Content::MakeNode("buttons_results_social", "text");
        // The first name is the node's and the second is the event it sends. Tests send
        // "post_time", not "post_facebook".
        social.m_children.push_back(Content::Button("post_facebook", "post_time", 0, 0));
        anchor.m_children.push_back(social);
        root.m_children.push_back(anchor);
        content.AddLayout("unique_screen", root);
        // The three places take the player's name, the time and the stage, in that order.
        content.AddString("SHARE_FORMAT", "%s drove %s on %s");
    }
    // The live record of the first stage of rally 0, the same stage that SetUp makes the last one,
    // so what a test stores here is what the screens look up.
    GameSaveDataStage& StageRecord()
    {
        const TrackDatabase::Zorav& rally = g_pTrackDatabase->GetRally(0);
        return *Progress().GetRallyData(rally.GetId())->GetStageData(rally.m_stages[0].m_stageId);
    }
    // The screen holds its table as a base type. The cast result is used unchecked, so the layout
    // must contain the table.
    static FrontEndUILeaderboard& Table(GlobalUIUniqueInfoBase& screen)
    {
        return *dynamic_cast<FrontEndUILeaderboard*>(screen.m_pLeaderboard);
    }
    // Sends the event straight to the screen, by the hash of its name and with no control. It
    // therefore arrives even when the button is hidden or its panel is closed.
    static void Touch(HUDObjBase& screen, const char* event)
    {
        screen.OnTouch(KeUITouch(), nullptr, KeNameHash(event));
    }

    KeUITestFont m_font;
    FrontEndInfoScreenPanels m_panels;
    GlobalUIInfoPanels* m_pSavedPanels = nullptr;
    TutorialLink m_world;
    ShareLink m_share;
    // The run that the results screen reports; only its timer and its amendment are set.
    HUDSubject m_subject;
};
}  // namespace

// Each show fills the times table with the stage's friends, or with a
// championship's stage result or totals, and the frame shrinks about its
// centre to the rows it holds.
TEST_F(FrontEndUniqueScreensTest, EachShowFillsTheTimesTableAndFitsItsFrameAboutItsCentre)
{
    for (const char* name : {"f1", "f2"})
    {
        const ProfileId id(&ProfileIdType::FACEBOOK, KeStringT<char>(name));
        Save().GetProfiles()->CreateOrUpdateProfile(GameSaveDataProfiles::PROFILE_OTHER, id, name, "", 0);
        // The second letter of the id picks the time: f1 gets 70 s and f2 gets 65 s, so f2 must
        // come first though it was entered last.
        StageRecord().m_friends.UpdateEntry(id, name[1] == '1' ? 70.0f : 65.0f, 1000, 0, 0);
    }
    HUDObjUniqueIntro intro("unique_screen");
    ASSERT_NE(nullptr, intro.m_pLeaderboard);
    // Showing the screen fills the table, so the friends had to be stored before this.
    intro.SetTargetAlpha(1.0f, 1);
    FrontEndUILeaderboard& table = Table(intro);
    EXPECT_EQ(0u, table.m_isChampionship);
    EXPECT_EQ(1u, table.m_worldEnabled);
    EXPECT_EQ(1u, table.m_allowGhosts);
    EXPECT_EQ(GlobalUIUniqueInfoBase::k_TABLE_ALIGN, table.m_tabAlign);
    EXPECT_EQ(0u, table.m_titleText) << "the extra title is the results screen's";
    table.m_showWorld = 0;
    ASSERT_EQ(3u, table.GetShownItems().GetCount()) << "two friends and the player";
    EXPECT_STREQ("f2", table.GetShownItems()[0].m_name.GetText());

    const float rowsHeight = table.m_usedHeight;
    // With no rows, or with rows as tall as the frame, the check of the shrinking below would
    // prove nothing.
    ASSERT_GT(rowsHeight, 0.0f);
    ASSERT_LT(rowsHeight, k_FRAME_HEIGHT);
    const KeUIControlBase& frame = *intro.m_pLeaderboardForm;
    EXPECT_FLOAT_EQ(rowsHeight, frame.m_rect.height);
    // The frame moves down by half of what it loses. With rows 200 high it would start at 20 +
    // (600 - 200) x 0.5 = 220 and end at 420, its centre still at 320.
    EXPECT_FLOAT_EQ(k_FRAME_Y + (k_FRAME_HEIGHT - rowsHeight) * 0.5f, frame.m_localTransform.m_fPositionY);

    // A championship: the results screen lists the stage just driven, its
    // totals page the standings, and neither offers the world's table.
    KeCoreRandom random;
    // StartNew comes before the fields below, so that they keep the values given here.
    Save().GetChampionship()->StartNew(0, &random);
    Save().GetChampionship()->m_uStarted = 1;
    Save().GetChampionship()->m_uCurrentStage = 0;
    const ProfileId friendId(&ProfileIdType::FACEBOOK, KeStringT<char>("f1"));
    // The friend's time goes into the stage's table first, and the totals are then worked out
    // again to take it in.
    Save().GetChampionship()->GetStage(0).m_leaderboard.UpdateEntry(friendId, 99.0f, 0, 0, 0);
    Save().GetChampionship()->UpdateTotalLeaderboard();
    Progress().SetLastGlobalGameType(3);
    HUDObjUniqueResults results("unique_screen");
    // The subject is in place before the reset and the show, so the screen has a run to report.
    results.m_pSubject = &m_subject;
    results.OnReset();
    results.SetTargetAlpha(1.0f, 1);
    FrontEndUILeaderboard& standings = Table(results);
    EXPECT_EQ(1u, standings.m_isChampionship);
    EXPECT_EQ(0u, standings.m_worldEnabled);
    EXPECT_EQ(0u, standings.m_allowGhosts);
    EXPECT_EQ(UniqueScreenKeys::UNIQUE_TABLE_TITLE, standings.m_titleText);
    const unsigned int stageRows = standings.GetShownItems().GetCount();
    // The count is compared with the save and not with a fixed number, since it depends on the
    // entrants that StartNew sets up.
    EXPECT_EQ(Save().GetChampionship()->GetStage(0).m_leaderboard.GetCount(), stageRows);
    results.SetTargetAlpha(0.0f, 1);  // a championship's stage result goes on to the totals
    ASSERT_EQ(1u, results.GetShowingTotalChampionshipResults());
    results.SetTargetAlpha(1.0f, 1);
    // The second show fills the same table again, now with the totals, so the reference taken
    // above still serves.
    EXPECT_EQ(Save().GetChampionship()->GetTotal().GetCount(), standings.GetShownItems().GetCount());
    EXPECT_EQ(0u, standings.m_titleText);
    // However many rows the standings have, the frame must not grow past its laid-out height.
    EXPECT_LE(results.m_pLeaderboardForm->m_rect.height, k_FRAME_HEIGHT);
}

// The options rows and the tuning panel report to the screen that shows them:
// a button option previews the driving buttons; the ghost button is offered
// only with a timed ghost and copies its setup in the player's colour; the
// defaults button restores the default setup.
TEST_F(FrontEndUniqueScreensTest, TheOptionsAndTuningPanelsWorkThroughTheScreen)
{
    HUDObjUniquePause pause("unique_screen");
    pause.SetTargetAlpha(1.0f, 1);
    FrontEndUIOptions* options = dynamic_cast<FrontEndUIOptions*>(pause.m_pOptions);
    // The screen must have hooked itself up as the listener. The test then calls the listener
    // directly, as the control would on a change.
    ASSERT_TRUE(options && options->GetData() && options->GetData()->m_pButtonListener);
    options->GetData()->m_pButtonListener->OnOptionChanged(FrontEndUIOptionsData::eOption(14));
    EXPECT_EQ(GlobalUIUniqueInfoBase::k_CONTROLS_PREVIEW_SECONDS, pause.GetControlsPreviewTime());

    FrontEndUITuning* tuning = dynamic_cast<FrontEndUITuning*>(pause.m_pTuning);
    ASSERT_NE(nullptr, tuning);
    ASSERT_NE(nullptr, tuning->m_pListener);
    VehicleSetup own = tuning->m_setup;
    own.m_uColour = 0x11223344u;
    // The defaults are made equal to the player's setup, so the last check knows which final drive
    // the defaults button must bring back.
    tuning->SetDefaultSetup(own);
    tuning->SetSetup(own, 0);
    Touch(pause, "toggle_tuning");
    ASSERT_EQ(unsigned(GlobalUIUniqueInfoBase::SCREEN_TUNING), pause.GetSelectedScreen());
    EXPECT_EQ(0u, pause.m_pTuningGhostButton->m_uVisible) << "no ghost yet";
    // The event gets through although the button is hidden; with no ghost it must leave the setup
    // alone.
    Touch(pause, "tuning_ghost");
    EXPECT_EQ(own.GetParamF32(VehicleSetup::k_FINAL_DRIVE), tuning->m_setup.GetParamF32(VehicleSetup::k_FINAL_DRIVE));

    VehicleSetup ghostSetup = own;
    ghostSetup.m_uColour = 0xFF0000FFu;
    ghostSetup.SetParamF32(VehicleSetup::k_FINAL_DRIVE, own.GetParamF32(VehicleSetup::k_FINAL_DRIVE) * 1.1f);
    const float times[4] = {61.5f, 20.0f, 40.0f, 50.0f};
    StageRecord().StoreOurGhostIfBetter(std::vector<GhostFrame>(4), 1u, times, ghostSetup);
    // The first toggle leaves the tuning panel and the second opens it again, so the button's
    // visibility is worked out with the new ghost stored.
    Touch(pause, "toggle_tuning");
    Touch(pause, "toggle_tuning");
    EXPECT_EQ(1u, pause.m_pTuningGhostButton->m_uVisible);
    EXPECT_EQ(UniqueScreenKeys::unique_tuning_ghost, pause.m_pTuningGhostButton->m_uTextId);
    Touch(pause, "tuning_ghost");
    EXPECT_FLOAT_EQ(ghostSetup.GetParamF32(VehicleSetup::k_FINAL_DRIVE),
                    tuning->m_setup.GetParamF32(VehicleSetup::k_FINAL_DRIVE));
    EXPECT_EQ(0x11223344u, tuning->m_setup.m_uColour) << "the player's own colour stays";
    // The final drive now stands 10 per cent above the default, so a button that did nothing would
    // fail here.
    Touch(pause, "tuning_defaults");
    EXPECT_FLOAT_EQ(own.GetParamF32(VehicleSetup::k_FINAL_DRIVE),
                    tuning->m_setup.GetParamF32(VehicleSetup::k_FINAL_DRIVE));
}

// The post button shows only when signed in to the social network and never
// in the tutorial; a post carries the run's time with its penalty.
TEST_F(FrontEndUniqueScreensTest, PostingTheRunNeedsASignInAndNeverHappensInTheTutorial)
{
    struct Case
    {
        unsigned int m_loggedIn;
        unsigned int m_tutorial;
        unsigned int m_offered;
    };
    // Signed out, signed in during the tutorial, and signed in outside it: only the last offers
    // the button. A new screen is made and shown for each case, after the two switches are set.
    for (const Case& c : {Case{0, 0, 0}, Case{1, 1, 0}, Case{1, 0, 1}})
    {
        SCOPED_TRACE(testing::Message() << c.m_loggedIn << c.m_tutorial);
        m_share.m_uLoggedIn = c.m_loggedIn;
        m_world.m_uTutorial = c.m_tutorial;
        HUDObjUniqueResults results("unique_screen");
        results.m_pSubject = &m_subject;
        results.OnReset();
        results.SetTargetAlpha(1.0f, 1);
        ASSERT_NE(nullptr, results.m_pPostButton);
        EXPECT_EQ(c.m_offered, results.m_pPostButton->m_uVisible);
    }
    // The last case above left the tutorial off, so the missing sign-in is all that holds the post
    // back.
    m_share.m_uLoggedIn = 0;
    HUDObjUniqueResults results("unique_screen");
    results.m_pSubject = &m_subject;
    Touch(results, "post_time");
    EXPECT_TRUE(m_share.m_posts.empty()) << "not signed in";
    // The same screen posts once the player is signed in, so the sign-in is asked for at the touch
    // and not kept from before.
    m_share.m_uLoggedIn = 1;
    Touch(results, "post_time");
    ASSERT_EQ(1u, m_share.m_posts.size());
    // A find result of 0 means that the post starts with this text; what follows the dash is left
    // open. The time is 61 + 4.25 = 65.25 s, written as minutes, seconds and thousandths.
    EXPECT_EQ(0u, m_share.m_posts[0].find("Ann drove 1:05:250 on Pine Rally - ")) << m_share.m_posts[0];
}
