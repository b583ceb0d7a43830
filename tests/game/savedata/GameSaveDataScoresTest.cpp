// Packed times, encoded scores and the order of local leaderboards.
#include "SaveDataTestContext.h"

#include "game/flow/GameParams.h"
#include "game/savedata/EncodedScore.h"
#include "game/savedata/GameSaveDataLeaderboard.h"
#include "game/savedata/GameSaveDataProfiles.h"

#include <cmath>
#include <limits>

namespace
{
class GameSaveDataScoresTest : public SaveDataTestContext
{
protected:
    ProfileId Driver(const char* name) { return ProfileId(&ProfileIdType::AI_DRIVER, KeStringT<char>(name)); }
};
}  // namespace

TEST_F(GameSaveDataScoresTest, PackedTimesPackAndUnpack)
{
    const struct
    {
        float m_time;
        uint32_t m_coins;
        float m_packed;
        uint32_t m_readCoins;
        float m_readTime;
    } k_CASES[] = {
        {70.5f, 2, 10070.5f, 2, 70.5f},
        {6000.0f, 1, 10000.0f, 2, 0.0f},  // a time of 5000 s or more spills into the next band
        {42.0f, 0, 42.0f, 0, 42.0f},
        {0.0f, 4, 20000.0f, 4, 0.0f},
    };
    for (const auto& c : k_CASES)
    {
        SCOPED_TRACE(c.m_time);
        EXPECT_EQ(c.m_packed, GameParams::TimeAddCoins(c.m_time, c.m_coins));
        EXPECT_EQ(c.m_readCoins, GameParams::TimeGetCoins(c.m_packed));
        EXPECT_EQ(c.m_readTime, GameParams::TimeGetActualTime(c.m_packed));
    }
}

TEST_F(GameSaveDataScoresTest, UnreadablePackedTimesReadAsNothingWithoutLooping)
{
    const float k_BAD[] = {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(), -1.0f,
                           25000.0f, 3.0e38f};
    for (float bad : k_BAD)
    {
        SCOPED_TRACE(bad);
        EXPECT_EQ(0u, GameParams::TimeGetCoins(bad));
        EXPECT_EQ(0.0f, GameParams::TimeGetActualTime(bad));
    }
    EXPECT_EQ(4u, GameParams::TimeGetCoins(24999.0f));
}

TEST_F(GameSaveDataScoresTest, EncodedScoresPackSmallIntegers)
{
    EXPECT_EQ(76u, EncodedScores::k_STAGE_DATA_SCORE.Encode(4, 9));
    EXPECT_EQ(578u, EncodedScores::k_CHAMP_DATA_SCORE.Encode(2, 9));
    std::vector<uint32_t> parts;
    EncodedScores::k_STAGE_DATA_SCORE.DecodeScoreParts(76u | 0xFFFF0000u, parts);
    EXPECT_EQ((std::vector<uint32_t>{4, 9}), parts) << "bits above the parts are ignored";
    EncodedScores::k_STAGE_DATA_SCORE.DecodeScoreParts(76, parts);
    EXPECT_EQ(2u, parts.size()) << "a full output receives nothing more";
}

TEST_F(GameSaveDataScoresTest, RowsOrderByTimeNewestFirstAndNoTimeLast)
{
    GameSaveDataProfiles profiles;
    GameSaveDataLeaderboard board(profiles);
    board.UpdateEntry(Driver("Aino Kesta"), 0.0f, 0, 1, 0);
    board.UpdateEntry(Driver("Bram Vuvaz"), GameParams::TimeAddCoins(60.0f, 4), 0, 1, 0);
    board.UpdateEntry(Driver("Cleo Dunmore"), GameParams::TimeAddCoins(60.0f, 1), 0, 1, 0);
    board.UpdateEntry(Driver("Dario Pinefield"), GameParams::TimeAddCoins(55.0f, 0), 0, 1, 0);
    const char* const k_ORDER[] = {"Dario Pinefield", "Cleo Dunmore", "Bram Vuvaz", "Aino Kesta"};
    ASSERT_EQ(4u, board.GetCount());
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_STREQ(k_ORDER[i], board.GetRow(i).m_id.GetText()) << "row " << i;
    uint32_t rank = 99;
    ASSERT_NE(nullptr, board.GetEntry(Driver("Bram Vuvaz"), &rank));
    EXPECT_EQ(2u, rank);
    EXPECT_EQ(nullptr, board.GetEntry(Driver("Nobody"), &rank));
    EXPECT_EQ(4u, rank);
}

TEST_F(GameSaveDataScoresTest, LocalPlayerKeepsOneRowAndUnknownProfilesAreIgnored)
{
    GameSaveDataProfiles profiles;
    GameSaveDataLeaderboard board(profiles);
    Profile& me = profiles.GetMyProfile();
    profiles.UpdateMyProfile(ProfileId(&ProfileIdType::FACEBOOK, KeStringT<char>("1234")), KeStringT<char>("Me"),
                             KeStringT<char>(""), 0);
    board.UpdateEntry(ProfileId(&ProfileIdType::FACEBOOK, KeStringT<char>("1234")), 80.0f, 0, 1, 0);
    board.UpdateEntry(ProfileIdType::FACEBOOK.GetHash(), me, 75.0f, 0, 1, 0);
    ASSERT_EQ(1u, board.GetCount());
    EXPECT_STREQ("0", board.GetRow(0).m_id.GetText());
    EXPECT_EQ(75.0f, board.GetRow(0).m_fTime);
    board.UpdateEntry(ProfileIdType::GOOGLE.GetHash(), me, 70.0f, 0, 1, 0);
    EXPECT_EQ(75.0f, board.GetRow(0).m_fTime) << "a profile without that kind of id changes nothing";
}

TEST_F(GameSaveDataScoresTest, NewDataIsAFriendsChangeWithinADay)
{
    GameSaveDataProfiles profiles;
    GameSaveDataLeaderboard board(profiles);
    const uint64_t now = 1700000000;
    board.UpdateEntry(Driver("Aino Kesta"), 50.0f, now - 86400, 1, 0);
    board.UpdateEntry(ProfileIdType::NONE.GetHash(), profiles.GetMyProfile(), 40.0f, now, 1, 0);
    EXPECT_TRUE(board.GetHasNewData(now));
    EXPECT_FALSE(board.GetHasNewData(now + 1)) << "the local player's row never counts";
}
