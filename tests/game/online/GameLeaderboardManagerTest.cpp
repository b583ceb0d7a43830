// The game's leaderboard logic: score names, the merge of friends' and our
// own rows, synchronisation with upload, world rankings and the ghost walk.
#include "OnlineGameTestContext.h"

#include "game/flow/GameParams.h"
#include "game/savedata/GameSaveDataMessages.h"

#include <limits>

namespace
{
// Checks how leaderboard rows end up in the save data and how requests run. Merge tests hand rows
// straight to the fetch's success callback, so they finish at once and need no waiting. The sync,
// ranking and ghost tests place rows with ServerRow or upload them, start a request and then pump
// the queue until it ends. They all read results from the same stage and rally records, so a
// test's steps build on one another: a second merge is judged against what the first one stored.
// GhostWalkTest adds helpers for downloads that try several players in turn.
class GameLeaderboardManagerTest : public OnlineGameTestContext
{
protected:
    // A stage time valid for pinewood's first stage, seconds above its bound.
    float T(float above) { return GameSaveDataStage::GetTimeValidityBound(Stage0().GetDef()) + above; }
    void Merge(const std::vector<UserLeaderboardData>& rows) { Manager().OnLeaderboardGetScoresSuccess("Facebook", rows); }
    uint32_t Messages() { return uint32_t(Data().GetProgress()->GetMessages().GetMessages().size()); }
};

// A score id is a rally's short name followed by a stage number counted from one, so "ab12_c"
// means index 11. An id without a number gives 0xFFFFFFFF as its stage, and an unknown rally gives
// 0 for both outputs.
TEST_F(GameLeaderboardManagerTest, ScoreIdsReadTheLongestShortNameThatStartsThem)
{
    // Both rallies are copies that differ in their short name. "ab" stands first in the table, so
    // a search that stopped at the first matching prefix would read "abc1" as a stage of "ab".
    SaveDataRallyDef ab = m_services.m_tables.m_rallies[1];
    ab.m_shortName = "ab";
    SaveDataRallyDef abc = ab;
    abc.m_shortName = "abc";
    m_services.m_tables.m_rallies = {ab, abc};
    m_services.m_tables.FinishStages();
    const struct
    {
        const char* m_id;
        const char* m_rally;
        uint32_t m_stage;
    } k_CASES[] = {
        {"ab1", "ab", 0}, {"ab1_c", "ab", 0}, {"ab12_c", "ab", 11}, {"abc1", "abc", 0},
        {"ab_rc", "ab", 0xFFFFFFFFu}, {"zz3", nullptr, 0},
    };
    for (const auto& c : k_CASES)
    {
        SCOPED_TRACE(c.m_id);
        // Starting at 1, which no case expects, shows that the call writes both outputs, even for
        // "zz3", where both must become 0.
        uint32_t rally = 1, stage = 1;
        Manager().GetRallyAndStageIdFromScoreId(c.m_id, rally, stage);
        EXPECT_EQ(c.m_rally ? KeNameHash(c.m_rally) : 0u, rally);
        EXPECT_EQ(c.m_stage, stage);
    }
    uint32_t rally = 0;
    Manager().GetRallyFromChampionshipScoreID("abc_rc_p", rally);
    EXPECT_EQ(KeNameHash("abc"), rally);
}

// The first score counts as better with more coins although it is slower (65 s with 2 against 60 s
// with 1), and also when it is faster with fewer coins (55 s with 1 against 60 s with 2). With
// equal coins the time decides, so 61 s loses to 60 s.
TEST_F(GameLeaderboardManagerTest, IsBetterScoreWeighsCoinsFirst)
{
    const struct
    {
        uint32_t m_coinsA;
        float m_a;
        uint32_t m_coinsB;
        float m_b;
        unsigned int m_better;
    } k_CASES[] = {{2, 65.0f, 1, 60.0f, 1}, {1, 55.0f, 2, 60.0f, 1}, {1, 61.0f, 1, 60.0f, 0}};
    for (const auto& c : k_CASES)
    {
        // 7 is neither possible answer, so a call that left the output unwritten would fail the
        // check.
        unsigned int better = 7;
        Manager().IsBetterScore(GameParams::TimeAddCoins(c.m_a, c.m_coinsA), GameParams::TimeAddCoins(c.m_b, c.m_coinsB),
                                better);
        EXPECT_EQ(c.m_better, better) << c.m_a << " against " << c.m_b;
    }
}

// A friend has beaten us only when their stored time crosses our best between two merges. The
// first merge has no earlier time to compare with, so it just fills the table.
TEST_F(GameLeaderboardManagerTest, FirstMergeStoresStampZeroAndLaterMergesSendOneBeatenMessage)
{
    Stage0().m_fBestTime = T(60.0f);
    const float best = Stage0().m_fBestTime;
    const uint32_t before = Messages();
    // Ann starts 5 s behind our best and Boris 1 s ahead, which sets up the two cases of the
    // second merge. The "_c" score carries coins and car in one value; 0x12 must come out as 2
    // coins and car index 2.
    Merge({Row(Ann(), {Score("pinewood1", 0, best + 5.0f), Packed("pinewood1_c", 0x12)}),
           Row(Boris(), {Score("pinewood1", 0, best - 1.0f)})});
    const GameSaveDataLeaderboard::Entry* ann = Stage0().m_friends.GetEntry(Ann(), nullptr);
    ASSERT_NE(nullptr, ann);
    EXPECT_EQ(0u, ann->m_uUpdateTime) << "first fetch of the kind";
    EXPECT_EQ(2u, ann->m_uCoins);
    EXPECT_EQ(2u, ann->m_uCarIndex);
    EXPECT_EQ(before, Messages()) << "no message on the first merge, even for a faster friend";

    // The clock is moved to a known value so that a new stamp can be told from the zero of the
    // first fetch. Being inactive is what makes the beaten time also wait as a local notification.
    m_services.SetFixedTime(1700000100);
    m_bInactive = true;
    Merge({Row(Ann(), {Score("pinewood1", 0, best - 2.0f)}),       // 65 -> 58: beaten
           Row(Boris(), {Score("pinewood1", 0, best - 2.0f)}),     // 59 -> 58: already below
           Row(ProfileId(&ProfileIdType::FACEBOOK, KeStringT<char>("stranger")), {Score("pinewood1", 0, 1.0f)})});
    EXPECT_EQ(before + 1, Messages());
    EXPECT_EQ(1u, g_pGameNotificationManager->m_pendingTimeBeaten.size());
    EXPECT_EQ(1700000100u, Stage0().m_friends.GetEntry(Ann(), nullptr)->m_uUpdateTime);

    // The same row arriving again must change nothing; otherwise each repeated fetch would renew
    // the stamp and report the same defeat again.
    Merge({Row(Ann(), {Score("pinewood1", 0, best - 2.0f)})});
    EXPECT_EQ(1700000100u, Stage0().m_friends.GetEntry(Ann(), nullptr)->m_uUpdateTime) << "an equal time keeps its stamp";
    EXPECT_EQ(before + 1, Messages());
}

// Values from the server are checked before they reach the save data, for the stage table and for
// the championship table alike. A refused value leaves no entry at all.
TEST_F(GameLeaderboardManagerTest, ServerValuesThatAreNoTimesAreSkipped)
{
    const float k_BAD[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -3.0f,
                           0.0f, 1.0e30f};
    for (float bad : k_BAD)
        Merge({Row(Ann(), {Score("pinewood1", 0, bad), Score("pinewood_rc", 0, bad)})});
    // The time itself is a valid one, so only its integer kind can be the reason for refusing it.
    Merge({Row(Ann(), {Score("pinewood1", 1, T(5.0f))})});  // an integer where a time belongs
    EXPECT_EQ(nullptr, Stage0().m_friends.GetEntry(Ann(), nullptr));
    EXPECT_EQ(nullptr, Pinewood().m_championship.GetEntry(Ann(), nullptr));
}

// Rows under our own id update the stage's record and stay out of the friends table. A downloaded
// ghost belongs to the time it was driven in, so it is dropped once its owner improves.
TEST_F(GameLeaderboardManagerTest, OurRowsSetOurBestAndAnImprovingFriendLosesTheDownloadedGhost)
{
    Merge({Row(Me(), {Score("pinewood1", 0, T(10.0f)), Packed("pinewood1_c", 0x0B)})});
    EXPECT_EQ(T(10.0f), Stage0().m_fBestTime);
    EXPECT_EQ(3u, Stage0().m_uCoins);
    EXPECT_EQ(nullptr, Stage0().m_friends.GetEntry(Me(), nullptr));

    Merge({Row(Ann(), {Score("pinewood1", 0, T(30.0f))})});
    Stage0().SetDownloadedGhost(Ann(), Ghost(T(30.0f)));
    Merge({Row(Ann(), {Score("pinewood1", 0, T(31.0f))})});
    EXPECT_TRUE(Stage0().m_downloadedOwner == Ann()) << "a slower time keeps the ghost";
    Merge({Row(Ann(), {Score("pinewood1", 0, T(20.0f))})});
    EXPECT_FALSE(Stage0().m_downloadedOwner == Ann());
}

// A sync is a chain: fetch, merge, then upload of what we hold. The time and its ghost must
// therefore be stored before the sync starts.
TEST_F(GameLeaderboardManagerTest, SyncFetchesOncePerMinuteAndUploadsAfterTheMergeWithTheGhost)
{
    Stage0().PostTime(T(40.0f), 1, 1, 2);
    GameSaveDataGhost ghost = Ghost(T(40.0f));
    Stage0().StoreOurGhostIfBetter(ghost.m_frames, ghost.m_uCarHash, ghost.m_fTimes, ghost.m_setup);
    Manager().SynchroniseOnlineLeaderboardScores();
    EXPECT_EQ(GameLeaderboardManager::ACTION_GET_SCORES, Manager().GetLastAction());
    ASSERT_TRUE(WaitIdle());
    // The merge chained the upload; its success marks the stage and ghost.
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(1u, Manager().m_scoreFetchState[ProfileIdType::FACEBOOK.GetHash()]);
    EXPECT_EQ(1u, Stage0().GetUploadedFlag(ProfileIdType::FACEBOOK.GetHash()));
    GameSaveDataGhost own;
    Stage0().CopyOurGhostData(own);
    EXPECT_EQ(1u, own.m_uUploaded);
    EXPECT_EQ(1700000000u, Data().GetProgress()->GetLastLeaderboardScoreGetTime(ProfileIdType::FACEBOOK));

    // 59 s after the fetch stamped 1700000000, one second short of the limit.
    m_services.SetFixedTime(1700000059);
    Manager().m_lastAction = GameLeaderboardManager::ACTION_NONE;
    Manager().SynchroniseOnlineLeaderboardScores();
    EXPECT_TRUE(g_pKeLeaderboardManager->IsIdle()) << "within 60 s nothing is fetched";

    // Another installation reads our row back with the ghost attached.
    Manager().RequestDownloadGhost(std::vector<ProfileId>{Me()}, Pinewood().GetDef().GetNameHash(), 0);
    ASSERT_TRUE(WaitIdle());
    // A negative index means that no walk is running.
    EXPECT_EQ(-1, Manager().m_ghostCandidateIndex);
    EXPECT_TRUE(m_services.m_toasts.empty()) << "our own ghost never toasts";

    // Our ghost from the server is kept only when it beats the one held here.
    GameSaveDataGhost faster = Ghost(T(35.0f));
    // The server still holds the ghost of T(40), so this download brings a slower one than the
    // T(35) just stored.
    Stage0().StoreOurGhostIfBetter(faster.m_frames, faster.m_uCarHash, faster.m_fTimes, faster.m_setup);
    Manager().RequestDownloadGhost(std::vector<ProfileId>{Me()}, Pinewood().GetDef().GetNameHash(), 0);
    ASSERT_TRUE(WaitIdle());
    GameSaveDataGhost held;
    Stage0().CopyOurGhostData(held);
    EXPECT_EQ(T(35.0f), held.m_fTimes[0]) << "the server's slower ghost of ours replaced the one held here";
    EXPECT_TRUE(m_services.m_toasts.empty());
}

TEST_F(GameLeaderboardManagerTest, WorldRankingsAskThePairForEveryKindAndWaitWhileBusy)
{
    // Ann's 12 s and zoe's 11 s are sent in the wrong order, so zoe in row 0 shows that the table
    // is sorted by time.
    ServerRow(Ann(), "pinewood1", T(12.0f), {});
    ServerRow(ProfileId(&ProfileIdType::FACEBOOK, KeStringT<char>("zoe")), "pinewood1", T(11.0f), {});
    EXPECT_EQ(0u, Manager().GetWorldRankingsForStage(1, 99, 250, 0)) << "outside the table";
    EXPECT_EQ(1u, Manager().GetWorldRankingsForStage(1, 0, 250, 0));
    EXPECT_EQ(GameLeaderboardManager::ACTION_GET_RANKINGS, Manager().GetLastAction());
    EXPECT_EQ(0u, Manager().GetWorldRankingsForStage(1, 0, 250, 0)) << "busy";
    ASSERT_TRUE(WaitIdle());
    ASSERT_EQ(2u, Stage0().m_world.GetCount());
    EXPECT_STREQ("zoe", Stage0().m_world.GetRow(0).m_id.GetText());
    // Two rows came back but just one profile is queued, so Ann, a known friend, is not looked up
    // again.
    EXPECT_EQ(1u, Profiles().GetQueue(GameSaveDataProfiles::PROFILE_OTHER).m_users.size()) << "zoe is queued";
}

// A ghost walk tries a list of players one after another until one gives a ghost that fits their
// listed time. These helpers build the attached file and run a walk to its end.
class GhostWalkTest : public GameLeaderboardManagerTest
{
protected:
    void SetUp() override
    {
        GameLeaderboardManagerTest::SetUp();
        m_rally = Pinewood().GetDef().GetNameHash();
    }
    std::vector<uint8_t> Bytes(float seconds)
    {
        std::vector<uint8_t> bytes;
        Ghost(seconds).BuildAttachment(bytes);
        return bytes;
    }
    void Walk(const std::vector<ProfileId>& candidates)
    {
        Manager().RequestDownloadGhost(candidates, m_rally, 0);
        // The wait is on the walk's own index, since a walk can outlast a single request. A
        // timeout here fails the test but leaves only this helper, so the caller's next lines
        // still run.
        ASSERT_TRUE(KeOnlineMainQueue::DrainUntil([&] { return Manager().m_ghostCandidateIndex < 0; },
                                                  std::chrono::seconds(20)));
    }
    uint32_t m_rally = 0;
};

TEST_F(GhostWalkTest, AFailedCandidateGivesWayToTheNextWhoseTimeMatches)
{
    // The listed time is 64.0 s and the ghost runs 64.05 s; a gap of 0.05 s is still taken as the
    // same run.
    Stage0().m_friends.UpdateEntry(Boris(), 64.0f, 0, 1, 0);
    ServerRow(Boris(), "pinewood1", 64.0f, Bytes(64.05f));
    Walk({Ann(), Boris()});  // Ann has no row
    EXPECT_TRUE(Stage0().m_downloadedOwner == Boris());
    EXPECT_TRUE(m_services.m_toasts.empty());
}

// Here the gap is 64.05 - 63.8 = 0.25 s, too much for a match. Both candidates fail, yet the
// player is told once, at the end of the walk, not once per candidate.
TEST_F(GhostWalkTest, AGhostOffItsListedTimeIsRefusedAndTheWalkEndsWithOneToast)
{
    Stage0().m_friends.UpdateEntry(Boris(), 63.8f, 0, 1, 0);
    ServerRow(Boris(), "pinewood1", 63.8f, Bytes(64.05f));
    Walk({Ann(), Boris()});
    EXPECT_FALSE(Stage0().m_downloadedOwner == Boris());
    ASSERT_EQ(1u, m_services.m_toasts.size());
    const GameSaveDataServices::Toast& toast = m_services.m_toasts[0];
    EXPECT_EQ(0x4EB79498u, toast.m_uIcon);
    EXPECT_EQ(0x3D0AFE7Bu, toast.m_uTitle);
    EXPECT_EQ(0x07A89155u, toast.m_uText);
    EXPECT_EQ(3.0f, toast.m_fSeconds);
}

TEST_F(GhostWalkTest, EmptyListsEmptyFilesAndASecondListAreHandled)
{
    Walk({ProfileId::ZERO});
    EXPECT_EQ(1u, m_services.m_toasts.size()) << "no usable candidate: the toast, no walk";

    // The attachment is a single zero byte, so a file does arrive but cannot be read as a ghost.
    // The walk must still end, or later requests would be ignored.
    ServerRow(Ann(), "pinewood1", 64.0f, {0});
    Stage0().m_friends.UpdateEntry(Ann(), 64.0f, 0, 1, 0);
    Manager().RequestDownloadGhost(std::vector<ProfileId>{Ann()}, m_rally, 0);
    Manager().RequestDownloadGhost(std::vector<ProfileId>{Boris()}, m_rally, 0);
    EXPECT_EQ(1u, Manager().m_ghostCandidates.size()) << "a second list during a walk is ignored";
    ASSERT_TRUE(KeOnlineMainQueue::DrainUntil([&] { return Manager().m_ghostCandidateIndex < 0; },
                                              std::chrono::seconds(20)))
        << "a file that is no ghost closes the walk";
    EXPECT_FALSE(Stage0().m_downloadedOwner == Ann());
}

// The id is read as a number: leading zeros and the trailing "x" fall away, and
// 18446744073709551617 is 2^64 + 1, which leaves 1. The result is added as a second candidate
// behind the id as given.
TEST_F(GhostWalkTest, OldGoogleIdsAddTheirReprintedCandidate)
{
    Data().GetProgress()->m_uFlags |= 0x10000u;
    GameSaveDataServices::Get();
    KeLeaderboardManager::Close();  // no answers: the list stays to be read
    KeLeaderboardManager::Open(KeLeaderboardParams());
    GameLeaderboardManager::Close();
    GameLeaderboardManager::Open();
    Manager().RequestDownloadGhost(std::vector<ProfileId>{ProfileId(&ProfileIdType::GOOGLE, KeStringT<char>("0018446744073709551617x"))},
                                   m_rally, 0);
    ASSERT_EQ(2u, Manager().m_ghostCandidates.size());
    EXPECT_STREQ("1", Manager().m_ghostCandidates[1].m_id.GetText()) << "wraps modulo 2^64";
}
}  // namespace
