/*
 * Drives the leaderboard control against a save with a fixed clock, one own profile and one
 * friend. Friend rows are added by hand, while the world table is rebuilt from the current stage's
 * saved entries and our best time. Tests then read the rows directly, or run a frame and look at
 * the icons, rectangles and texts it leaves behind. Two tests also open the online managers over a
 * local SQLite store, to follow a ghost download and a rankings request. Those managers must be
 * opened after the store factory is set and closed before it is removed.
 */
#include "game/frontend/FrontEndUILeaderboard.h"

#include "engine/core/KeNameHash.h"
#include "engine/online/KeLeaderboardManager.h"
#include "engine/online/KeObjectStore.h"
#include "engine/online/KeOnlineMainQueue.h"
#include "game/online/GameLeaderboardManager.h"
#include "game/savedata/GameSaveDataProfiles.h"
#include "game/savedata/GameSaveDataProgress.h"
#include "game/savedata/GameSaveDataGhost.h"
#include "game/savedata/GameSaveDataRally.h"
#include "game/savedata/GameSaveDataStage.h"
#include "game/vehicle/ServiceRecordGhost.h"
#include "tests/game/frontend/FrontEndPanelTestSupport.h"

#include <chrono>
#include <cmath>
#include <filesystem>
#include <limits>

namespace
{
typedef FrontEndUILeaderboard L;
// The save scope is built with this time and the ages in the tests are counted back from it, so
// results do not depend on the real date.
const uint64_t k_NOW = 1425513600;   // 5 March 2015, 00:00 UTC

// Counts the calls, so a test can tell how often the board announced a change.
class RecordingSwitches : public L::FriendWorldListener
{
public:
    void OnSwitchBetweenWorldAndFriends() override { ++m_calls; }
    unsigned int m_calls = 0;
};

class FrontEndUILeaderboardTest : public FrontEndPanelTest
{
protected:
    FrontEndUILeaderboardTest() : m_save(k_NOW)
    {
        Profiles().UpdateMyProfile(Me(), "Me", "", 0);
        Profiles().CreateOrUpdateProfile(GameSaveDataProfiles::PROFILE_FRIEND, Ann(), "Ann", "", 0);
        // These two values select the stage that GetCurrentStageData returns, and so the stage
        // that the tests fill.
        m_save.Save().GetProgress()->m_uLastRally = 1;   // pinewood
        m_save.Save().GetProgress()->m_uLastStage = 0;
        AddText(L::TextHash(L::TEXT_SINGLE_ROW), "Your time");
        AddText(L::TextHash(L::TEXT_SIGN_IN_TITLE), "Sign in");
        // The three sign-in variants get the same words, so a box has text whichever of them the
        // board picks.
        AddText(L::TextHash(L::TEXT_SIGN_IN_IOS), "Sign in to see the world");
        AddText(L::TextHash(L::TEXT_SIGN_IN_OTHER), "Sign in to see the world");
        AddText(L::TextHash(L::TEXT_SIGN_IN_GOOGLE), "Sign in to see the world");
    }

    static ProfileId Me() { return ProfileId(&ProfileIdType::FACEBOOK, KeStringT<char>("me")); }
    static ProfileId Ann() { return ProfileId(&ProfileIdType::FACEBOOK, KeStringT<char>("ann")); }
    static ProfileId Other(unsigned int i)
    {
        return ProfileId(&ProfileIdType::FACEBOOK, KeStringT<char>(("p" + std::to_string(i)).c_str()));
    }
    // Both accessors return references into the save, so tests change the data the board itself
    // reads.
    GameSaveDataProfiles& Profiles() { return *m_save.Save().GetProfiles(); }
    GameSaveDataStage& Stage() { return *m_save.Save().GetCurrentStageData(); }

    L* BuildBoard(std::vector<std::pair<std::string, std::string>> properties = {})
    {
        L* board = Build<L>(Panel("kestaleaderboard", 0, 0, 800, 600, std::move(properties)));
        if (board)
            board->m_pListener = &m_switches;
        return board;
    }
    // count world rows of other players, 100 s and one more second each, and our best time.
    void FillWorld(unsigned int count, float ourTime)
    {
        for (unsigned int i = 0; i < count; ++i)
        {
            // The profile supplies the name for the row. The id is p0 and the name P0, so a test
            // that finds P0 on screen has found the name and not the id.
            Profiles().CreateOrUpdateProfile(GameSaveDataProfiles::PROFILE_OTHER, Other(i),
                                             ("P" + std::to_string(i)).c_str(), "", 0);
            Stage().m_world.UpdateEntry(Other(i), 100.0f + float(i), k_NOW - 1000, 0, 0);
        }
        // Our time is stored apart from the world entries, and 0 stands for no time.
        Stage().m_fBestTime = ourTime;
    }
    std::string Narrow(const KeStringT<unsigned short>& text) { return KeUITestNarrow(text); }

    PanelSaveScope m_save;
    RecordingSwitches m_switches;
};

TEST_F(FrontEndUILeaderboardTest, TimeTexts)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        float time;
        unsigned int sign, brackets;
        const char* text;
    };
    // The parts are minutes, seconds and milliseconds: 83.456 is 1 minute, 23 seconds and 456.
    // Such a value is not exact in a float, yet the text must not lose a millisecond. Zero,
    // negative, NaN, infinite and huge times all give the dashes, which take brackets but no plus
    // sign.
    const Case cases[] = {
        {83.456f, 0, 0, "1:23:456"},      {1.5f, 1, 1, "(+0:01:500)"},       {0.0f, 0, 0, "- : - - : - - -"},
        {0.0f, 1, 1, "(- : - - : - - -)"}, {-3.0f, 0, 0, "- : - - : - - -"}, {nan, 0, 0, "- : - - : - - -"},
        {INFINITY, 0, 0, "- : - - : - - -"}, {1.0e30f, 0, 0, "- : - - : - - -"}, {3599.999f, 0, 0, "59:59:999"},
    };
    for (const Case& c : cases)
    {
        KeStringT<unsigned short> out;
        L::InternalFormatTime(out, c.time, c.sign, c.brackets);
        EXPECT_EQ(c.text, Narrow(out)) << c.time;
    }
}

TEST_F(FrontEndUILeaderboardTest, FriendsRowsFreshnessAndRepeats)
{
    L* board = BuildBoard();
    ASSERT_NE(nullptr, board);
    struct Case
    {
        uint64_t age;
        float freshness;
    };
    // Freshness falls with age from 1 to 0 and stops there: at 6 hours it is still 0.8125, and at
    // 25 hours it is 0 and not negative.
    const Case cases[] = {{0, 1.0f}, {6 * 3600, 0.8125f}, {25 * 3600, 0.0f}};
    for (const Case& c : cases)
    {
        // Without this the second case would meet Ann's existing row instead of making a new one.
        board->ClearItems();
        board->AddItem(Ann(), 80.0f, k_NOW - c.age, 1, "B+");
        ASSERT_EQ(1u, board->m_friendsItems.GetCount());
        EXPECT_NEAR(c.freshness, board->m_friendsItems[0].m_freshness, 1e-5f) << c.age;
    }
    // The same player again only freshens the row; our own row never shows as fresh.
    board->AddItem(Ann(), 80.0f, k_NOW, 1, "B");
    // This entry is as recent as Ann's, so its freshness of 0 below comes from being ours and not
    // from age.
    board->AddItem(Me(), 90.0f, k_NOW, 1, "A");
    // This player has no profile, so no row is made and the count stays at 2.
    board->AddItem(ProfileId(&ProfileIdType::FACEBOOK, KeStringT<char>("stranger")), 70.0f, 0, 1, nullptr);
    ASSERT_EQ(2u, board->m_friendsItems.GetCount());
    EXPECT_FLOAT_EQ(1.0f, board->m_friendsItems[0].m_freshness);
    EXPECT_EQ('B', board->m_friendsItems[0].m_classLetter);
    EXPECT_EQ(1u, board->m_friendsItems[1].m_isOwn);
    EXPECT_FLOAT_EQ(0.0f, board->m_friendsItems[1].m_freshness);
    // Positions start at 1 and follow the order in which rows were added.
    EXPECT_EQ(2u, board->m_friendsItems[1].m_position);
    // Bad times from a save are no time: the row is left out.
    board->ClearItems();
    board->AddItem(Ann(), std::numeric_limits<float>::quiet_NaN(), 0, 1, nullptr);
    board->AddItem(Ann(), -5.0f, 0, 1, nullptr);
    EXPECT_EQ(0u, board->m_friendsItems.GetCount());
}

TEST_F(FrontEndUILeaderboardTest, WorldTableKeepsAPlaceForOurRow)
{
    L* board = BuildBoard();
    ASSERT_NE(nullptr, board);
    struct Case
    {
        float ourTime;
        unsigned int rows;
        unsigned int ourRow;   // 0: none
        bool outside;
    };
    // 300 players at 100 s, 101 s, ...: ours 200th, ours 20th, no time of ours.
    const Case cases[] = {{299.5f, 150, 150, true}, {119.5f, 150, 21, false}, {0.0f, 150, 0, false}};
    // Fills the table once; the loop then changes just our own time and rebuilds the rows from it.
    FillWorld(300, 0.0f);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.ourTime);
        Stage().m_fBestTime = c.ourTime;
        board->RefreshWorldRankingTable();
        ASSERT_EQ(c.rows, board->m_worldItems.GetCount());
        unsigned int own = 0;
        for (unsigned int i = 0; i < board->m_worldItems.GetCount(); ++i)
            if (board->m_worldItems[i].m_isOwn)
                own = i + 1;
        EXPECT_EQ(c.ourRow, own);
        if (own)
        {
            EXPECT_EQ(c.outside, board->m_worldItems[own - 1].m_isOutsideList != 0);
            // The position is asked for with the world tab enabled and showing, because the
            // friends table has its own rules. Both flags go back to 0 so that each case refreshes
            // from the same state.
            board->m_showWorld = board->m_worldEnabled = 1;
            KeStringT<unsigned short> position;
            board->GetPositionText(board->m_worldItems[own - 1], position);
            // A rank outside the list is not known as a number here, so the row shows a plus sign
            // in its place.
            EXPECT_EQ(c.outside ? "+" : std::to_string(own), Narrow(position));
            board->m_showWorld = board->m_worldEnabled = 0;
        }
    }
    // One call for each of the three refreshes, including the one where we have no row.
    EXPECT_EQ(3u, m_switches.m_calls);
    // Our own entry on the world board, under our id, adds no second row.
    Stage().m_world.UpdateEntry(Me(), 119.5f, k_NOW, 0, 0);
    Stage().m_fBestTime = 119.5f;
    board->RefreshWorldRankingTable();
    unsigned int ours = 0;
    for (unsigned int i = 0; i < board->m_worldItems.GetCount(); ++i)
        ours += board->m_worldItems[i].m_isOwn;
    EXPECT_EQ(1u, ours);
}

TEST_F(FrontEndUILeaderboardTest, RowsShowTheirTextsAsTheyScrollIntoTheList)
{
    L* board = BuildBoard();
    ASSERT_NE(nullptr, board);
    // Our 299.5 s reads 4:59:500 and falls beyond the list, so it sits in row 150 with a plus
    // sign.
    FillWorld(300, 299.5f);
    board->m_showWorld = board->m_worldEnabled = 1;
    board->RefreshWorldRankingTable();
    ASSERT_EQ(150u, board->GetShownItems().GetCount());
    // Looks for an exact match among the recorded texts, so a search for 1 is not satisfied by 141
    // or 1:40:000.
    auto drawn = [&](const std::string& text) {
        for (const PanelDrawRecorder::Text& t : m_draws.m_texts)
            if (t.text == text)
                return true;
        return false;
    };
    // A list that stops part way through a row shows a piece of one row more than fits, hence the
    // extra 1.
    const unsigned int onScreen = unsigned(std::ceil(board->GetListRect().height / board->GetRowStep())) + 1;
    struct Case
    {
        const char* where;
        float offset;   // of the list, in rows; negative: as centred on ours
        std::vector<std::string> shown;
        std::vector<std::string> hidden;
    };
    // The first case leaves the scroll position as the refresh set it, so it has to run before the
    // others move the list. An offset of 70 rows brings row 71 to the top, which is P70 with 170 s
    // or 2:50:000. An offset of 149 rows is where row 150, ours, begins. Coming back to it shows
    // that texts are filled in again after a row has been out of view.
    const Case cases[] = {
        {"centred on ours", -1.0f, {"+", "Me", "4:59:500"}, {"1", "P0", "1:40:000"}},
        {"at the top", 0.0f, {"1", "P0", "1:40:000", "2", "1:41:000"}, {"+", "4:59:500"}},
        {"in the middle", 70.0f, {"71", "P70", "2:50:000"}, {"1", "+", "1:40:000", "4:59:500"}},
        {"back to ours", 149.0f, {"+", "Me", "4:59:500"}, {"1", "71", "2:50:000"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.where);
        if (c.offset >= 0.0f)
            board->m_scrollBar.SetScrollOffset(c.offset * board->GetRowStep());
        Frame();
        for (const std::string& text : c.shown)
            EXPECT_TRUE(drawn(text)) << text;
        for (const std::string& text : c.hidden)
            EXPECT_FALSE(drawn(text)) << text;
        // Rows outside the list draw nothing: each drawn row brings position, name, time and delta.
        EXPECT_LE(m_draws.m_texts.size(), 4u * onScreen + 2u);
    }
}

TEST_F(FrontEndUILeaderboardTest, OneRowIsTallerAndNamedByItsRole)
{
    L* board = BuildBoard({{"rowheight", "40"}});
    ASSERT_NE(nullptr, board);
    board->AddItem(Me(), 90.0f, 0, 1, nullptr);
    // The row step is read after a frame each time the number of rows has changed.
    Frame();
    EXPECT_FLOAT_EQ(46.0f, board->GetRowStep());   // 40 x 1.15, rounded up
    const L::MenuItem& row = board->m_friendsItems[0];
    KeStringT<unsigned short> text;
    board->GetNameText(row, text);
    // Alone in the table, our row is called by its role and not by the profile name Me, and a
    // position would say nothing, so it is empty.
    EXPECT_EQ("Your time", Narrow(text));
    board->GetPositionText(row, text);
    EXPECT_EQ("", Narrow(text));
    board->AddItem(Ann(), 80.0f, 0, 1, nullptr);
    Frame();
    EXPECT_FLOAT_EQ(40.0f, board->GetRowStep());
    // With a second row the normal height and the profile names return.
    board->GetNameText(board->m_friendsItems[1], text);
    EXPECT_EQ("Ann", Narrow(text));
    // A name the font cannot draw (the test font has no Cyrillic) reads as the unreadable-name text.
    AddText(L::TextHash(L::TEXT_UNREADABLE_NAME), "Player");
    Profiles().CreateOrUpdateProfile(GameSaveDataProfiles::PROFILE_FRIEND, Other(7), "Гонщик", "", 0);
    board->AddItem(Other(7), 85.0f, 0, 1, nullptr);
    // The new row was added third, so its index is 2.
    board->GetNameText(board->m_friendsItems[2], text);
    EXPECT_EQ("Player", Narrow(text));
    KeStringT<unsigned short> delta;
    board->GetDeltaText(1, delta);
    EXPECT_EQ("", Narrow(delta));   // the friends table keeps the order it was given
}

TEST_F(FrontEndUILeaderboardTest, WorldTabSignedOutAsksToSignIn)
{
    // Collects the message boxes the board opens, so it has to exist before the first tap.
    PanelOverlayScope overlay;
    L* board = BuildBoard();
    ASSERT_NE(nullptr, board);
    // Enables the world tab without switching to it, so the board starts on the friends table.
    board->m_worldEnabled = 1;
    board->AddItem(Me(), 90.0f, 0, 1, nullptr);
    Frame();
    // Presses at the centre of one rectangle and releases at the centre of the other. Touch
    // positions are fractions of the 1280 by 720 canvas, so units are divided by those sizes. The
    // first call uses the touch's default type, which counts as the press.
    auto tap = [&](const KeUIRect& a, const KeUIRect& b) {
        KeUITouch touch;
        touch.m_fX = (a.x + a.width * 0.5f) / 1280.0f;
        touch.m_fY = (a.y + a.height * 0.5f) / 720.0f;
        board->OnTouch(touch);
        touch.m_uType = KeUITouch::eType_Release;
        touch.m_fX = (b.x + b.width * 0.5f) / 1280.0f;
        touch.m_fY = (b.y + b.height * 0.5f) / 720.0f;
        board->OnTouch(touch);
    };
    // A press on one tab released on the other does nothing.
    tap(board->GetTabRect(0), board->GetTabRect(1));
    EXPECT_TRUE(overlay.Boxes().empty());
    tap(board->GetTabRect(1), board->GetTabRect(1));
    ASSERT_EQ(1u, overlay.Boxes().size());
    EXPECT_EQ(L::TextHash(L::TEXT_SIGN_IN_TITLE), overlay.Boxes()[0][0]);
    EXPECT_EQ(0u, overlay.Boxes()[0][2]);
    // The request to sign in takes the place of the switch, so the friends table stays.
    EXPECT_EQ(0u, board->m_showWorld);
    // Signed in, the world tab shows the world table.
    m_save.Services().m_uSocialSupportedAndLoggedIn = 1;
    FillWorld(3, 99.0f);
    // The same tap as before now gets through, because the sign-in state is looked up at the time
    // of the tap.
    tap(board->GetTabRect(1), board->GetTabRect(1));
    EXPECT_EQ(1u, board->m_showWorld);
    // The tap just sets this flag; the request itself is sent from a later OnUpdate. The rows are
    // already there, built from the save: three players and ours.
    EXPECT_EQ(1u, board->m_requestWorldRankings);
    EXPECT_EQ(4u, board->m_worldItems.GetCount());
    EXPECT_EQ(1u, board->GetShowingWorld());
    tap(board->GetTabRect(0), board->GetTabRect(0));
    EXPECT_EQ(0u, board->m_showWorld);
}

TEST_F(FrontEndUILeaderboardTest, GhostButtonsFollowTheSaveAndTheSignIn)
{
    for (const char* name : {"ghost_download", "ghost_download_down", "ghost_local", "ghost_local_down", "ghost_shown",
                             "ghost_downloading"})
        AddTexture(name, 32, 32);
    L* board = BuildBoard();
    ASSERT_NE(nullptr, board);
    board->AddItem(Me(), 90.0f, 0, 1, nullptr);
    board->AddItem(Ann(), 95.0f, 0, 1, nullptr);
    // A frame has to run first, since it gives the rows their ghost icons and button rectangles.
    Frame();
    // These refer to the rows themselves, so the checks after later frames see current values.
    // They are not used again once ClearItems has run.
    const L::MenuItem& mine = board->m_friendsItems[0];
    const L::MenuItem& ann = board->m_friendsItems[1];
    // Signed out: our own ghost is the one shown; Ann's is not held, so hers cannot be pressed.
    EXPECT_EQ(L::TextureHash(L::TEX_GHOST_SHOWN), mine.m_ghostIcon);
    EXPECT_EQ(L::TextureHash(L::TEX_GHOST_LOCAL), ann.m_ghostIcon);
    EXPECT_EQ(0u, ann.m_ghostActive);
    // Signed in: hers offers a download.
    m_save.Services().m_uSocialSupportedAndLoggedIn = 1;
    // The sign-in shows in the icons from the next frame on.
    Frame();
    EXPECT_EQ(L::TextureHash(L::TEX_GHOST_DOWNLOAD), ann.m_ghostIcon);
    EXPECT_EQ(1u, ann.m_ghostActive);
    // A press on her button, then a drag of a unit: no longer pressed, and the release chooses nothing.
    KeUITouch touch;
    touch.m_fX = (ann.m_ghostRect.x + ann.m_ghostRect.width * 0.5f) / 1280.0f;
    touch.m_fY = (ann.m_ghostRect.y + ann.m_ghostRect.height * 0.5f) / 720.0f;
    board->OnTouch(touch);
    // The pressed item is the row's index in the table, here Ann's second row.
    EXPECT_EQ(1u, board->m_pressedItem);
    EXPECT_EQ(1u, ann.m_ghostPressed);
    // Gives the list room to scroll, so that the drag below can count as scrolling.
    board->m_scrollBar.SetMaxScroll(500.0f);
    touch.m_uType = KeUITouch::eType_Held;
    // 1.5 units of the 720-unit height, a small movement that is still enough to turn the press
    // into a drag.
    touch.m_fY -= 1.5f / 720.0f;
    board->OnTouch(touch);
    EXPECT_EQ(0u, ann.m_ghostPressed);
    touch.m_uType = KeUITouch::eType_Release;
    board->OnTouch(touch);
    EXPECT_EQ(L::k_NONE, board->m_pressedItem);
    // One row: no ghost buttons at all.
    board->ClearItems();
    board->AddItem(Ann(), 95.0f, 0, 1, nullptr);
    Frame();
    // A ghost is chosen from among several rows, so a single row gets a button of zero width,
    // which also leaves nothing to press.
    EXPECT_EQ(0.0f, board->m_friendsItems[0].m_ghostRect.width);
}

// A friend's ghost button in the stage's table downloads that friend's ghost
// from the shared table; once it is checked against the listed time it is the
// ghost the next race of the stage runs, its button shows it as shown, and a
// second press asks nothing more.
TEST_F(FrontEndUILeaderboardTest, AFriendsGhostButtonDownloadsTheGhostTheNextRaceRuns)
{
    for (const char* name : {"ghost_download", "ghost_download_down", "ghost_local", "ghost_local_down", "ghost_shown",
                             "ghost_downloading"})
        AddTexture(name, 32, 32);
    const std::string dir = std::string(KE_TEST_BUILD_DIR) + "/frontend-test/leaderboard-ghost";
    // Clears what an earlier run left, so the table holds just the row posted below.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string db = dir + "/table.db";
    {
        // Ann's installation posted her 95 s run of Pinewood's first stage.
        std::vector<GhostFrame> frames;
        // Three positions one second and 10 units apart, with the flag set on the first frame
        // alone.
        for (unsigned int i = 0; i < 3; ++i)
            frames.push_back(ServiceRecordGhost::EncodeFrame(
                float(i), KeMatrix4::Translation(KeVector4(10.0f * i, 1, 2, 1)), uint16_t(i == 0)));
        // The first entry is the time of the whole run and has to equal the 95 s in the row and in
        // the friends table.
        const float times[4] = {95.0f, 30.0f, 60.0f, 90.0f};
        GameSaveDataGhost ghost;
        ghost.StoreData(frames, 0xC0FFEE01u, times, VehicleSetup());
        std::vector<uint8_t> bytes;
        ghost.BuildAttachment(bytes);
        // Ann's store and ours use the same table but separate user files, so they act as two
        // installations. Hers is released at the end of this block, before the managers open
        // theirs.
        auto store = KeCreateSqliteObjectStore(db, dir + "/ann.user");
        std::string error, fileId;
        // The file goes in before the row, because the row refers to it by the id returned here.
        ASSERT_TRUE(store->SaveFile("pinewood1_a", bytes, fileId, error)) << error;
        KeStoreRow row;
        // Has to equal the id in Ann(), as that ties the row to the friend on the board.
        row.m_columns["facebookId"] = KeStoreValue::Text("ann");
        row.m_columns["pinewood1"] = KeStoreValue::Number(double(95.0f));
        row.m_columns["pinewood1_a"] = KeStoreValue::File(fileId);
        ASSERT_TRUE(store->SaveRow("Master", row, error)) << error;
    }
    // Set before the managers open, so that they work on the test's table. The paths are captured
    // by value, so the function stays valid on its own.
    KeLeaderboardManagerPlatform::SetStoreFactory([db, dir] { return KeCreateSqliteObjectStore(db, dir + "/me.user"); });
    KeLeaderboardParams params;
    params.m_name = "Master";
    KeLeaderboardManager::Open(params);
    GameLeaderboardManager::Open();
    m_save.Services().m_uSocialSupportedAndLoggedIn = 1;
    // Puts Ann's 95 s into the stage's friends table, separately from the board row added below.
    Stage().m_friends.UpdateEntry(Ann(), 95.0f, k_NOW, 1, 0);

    L* board = BuildBoard();
    ASSERT_NE(nullptr, board);
    board->AddItem(Me(), 90.0f, 0, 1, nullptr);
    board->AddItem(Ann(), 95.0f, k_NOW, 1, nullptr);
    Frame();
    const L::MenuItem& ann = board->m_friendsItems[1];
    ASSERT_EQ(L::TextureHash(L::TEX_GHOST_DOWNLOAD), ann.m_ghostIcon);
    // Works out the position from the row's present rectangle on every call and releases where it
    // pressed, so it counts as a tap and not as a drag.
    auto tap = [&] {
        KeUITouch touch;
        touch.m_fX = (ann.m_ghostRect.x + ann.m_ghostRect.width * 0.5f) / 1280.0f;
        touch.m_fY = (ann.m_ghostRect.y + ann.m_ghostRect.height * 0.5f) / 720.0f;
        board->OnTouch(touch);
        touch.m_uType = KeUITouch::eType_Release;
        board->OnTouch(touch);
    };
    tap();
    EXPECT_EQ(GameLeaderboardManager::ACTION_GET_GHOST, g_pGameLeaderboardManager->GetLastAction());
    Frame();
    EXPECT_EQ(L::TextureHash(L::TEX_GHOST_DOWNLOADING), ann.m_ghostIcon) << "the walk is under way";
    // Runs queued answers on this thread until the candidate index is negative, which means that
    // the walk has ended. The test gives up after 20 seconds.
    ASSERT_TRUE(KeOnlineMainQueue::DrainUntil([] { return g_pGameLeaderboardManager->m_ghostCandidateIndex < 0; },
                                              std::chrono::seconds(20)));

    EXPECT_TRUE(Stage().m_downloadedOwner == Ann());
    EXPECT_TRUE(Stage().GetCurrentGhostBelongsToProfileID(Ann()));
    GameSaveDataGhost raced;
    ProfileId owner;
    // Asks the stage for the ghost in the way a race would. The owner, the time of 95 and the
    // three frames together show that Ann's data arrived whole.
    Stage().CopyUsedGhostData(raced, owner);
    EXPECT_TRUE(owner == Ann()) << "the next race runs Ann's ghost";
    EXPECT_EQ(95.0f, raced.m_fTimes[0]);
    EXPECT_EQ(3u, raced.m_frames.size());
    Frame();
    EXPECT_EQ(L::TextureHash(L::TEX_GHOST_SHOWN), ann.m_ghostIcon);

    tap();
    // An idle service and a negative candidate index right after the tap show that no new download
    // was started.
    EXPECT_TRUE(g_pKeLeaderboardManager->IsIdle()) << "the ghost already shown is not asked for again";
    EXPECT_LT(g_pGameLeaderboardManager->m_ghostCandidateIndex, 0);

    // The board goes first, while the managers it talks to are still open. They then close in the
    // reverse of the order in which they were opened.
    m_tree = KeCoreRefPtr<KeUIControlBase>();
    GameLeaderboardManager::Close();
    KeLeaderboardManager::Close();
    KeOnlineMainQueue::Clear();
    // Takes the factory away so that later tests do not end up on this table.
    KeLeaderboardManagerPlatform::SetStoreFactory(nullptr);
}

TEST_F(FrontEndUILeaderboardTest, RankingsAreAskedOncePerMinute)
{
    const std::string db = std::string(KE_TEST_BUILD_DIR) + "/frontend-test/leaderboard-rankings.db";
    // Removes an older table so that each run starts with an empty one.
    std::remove(db.c_str());
    const std::string user = db + ".user";
    KeLeaderboardManagerPlatform::SetStoreFactory([db, user] { return KeCreateSqliteObjectStore(db, user); });
    KeLeaderboardParams params;
    params.m_name = "Master";
    KeLeaderboardManager::Open(params);
    GameLeaderboardManager::Open();
    L* board = BuildBoard();
    ASSERT_NE(nullptr, board);
    board->m_worldEnabled = board->m_showWorld = 1;
    struct Case
    {
        uint64_t answeredAgo;
        unsigned int asked;
    };
    // An answer 59 seconds old is still recent enough, and at exactly 60 seconds the board asks
    // again.
    const Case cases[] = {{59, 0}, {60, 1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.answeredAgo);
        // Handles answers that are already waiting and then resets the last action, so an action
        // seen afterwards comes from this case's update.
        KeOnlineMainQueue::Drain();
        g_pGameLeaderboardManager->m_lastAction = GameLeaderboardManager::ACTION_NONE;
        Stage().m_uWorldTime = k_NOW - c.answeredAgo;
        board->m_requestWorldRankings = 1;
        board->OnUpdate(0.0f);
        // The flag is cleared in both cases: a request that comes too early is dropped and not
        // kept for later.
        EXPECT_EQ(0u, board->m_requestWorldRankings);
        EXPECT_EQ(c.asked ? unsigned(GameLeaderboardManager::ACTION_GET_RANKINGS) : 0u,
                  g_pGameLeaderboardManager->m_lastAction);
    }
    // While the service is busy the request waits for the next frame.
    if (!g_pKeLeaderboardManager->IsIdle())
    {
        board->m_requestWorldRankings = 1;
        board->OnUpdate(0.0f);
        EXPECT_EQ(1u, board->m_requestWorldRankings);
    }
    m_tree = KeCoreRefPtr<KeUIControlBase>();
    GameLeaderboardManager::Close();
    KeLeaderboardManager::Close();
    // An answer to the last request may still be queued, and it must not run after the managers
    // are gone.
    KeOnlineMainQueue::Clear();
    KeLeaderboardManagerPlatform::SetStoreFactory(nullptr);
}
}  // namespace
