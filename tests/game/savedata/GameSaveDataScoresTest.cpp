// Packed times, encoded scores and the order of local leaderboards.
#include "SaveDataTestContext.h"

#include "game/flow/GameParams.h"
#include "engine/resource/KeSaveDataChunkBuilder.h"
#include "engine/resource/KeSaveDataChunkFile.h"
#include "game/savedata/EncodedScore.h"
#include "game/savedata/GameSaveDataChunkReader.h"
#include "game/savedata/GameSaveDataLeaderboard.h"
#include "game/savedata/GameSaveDataProfiles.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace
{
// Checks how a run's time and coins are packed into one float, how small integers share one score,
// and how a leaderboard keeps its rows sorted. The packing tests call the functions directly with
// tables of values. The board tests build a leaderboard on a set of profiles, which decides whose
// row an update belongs to. The last two compare the board with a slower and simpler way to the
// same result: rows restored from a chunk against single updates, and a thousand updates against a
// plain sorted list.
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
        // Each coin adds 5000 to the time, so 70.5 with 2 coins is 10070.5. A time of 6000 is cut
        // to 5000 first; with 1 coin that makes 10000, which reads back as 2 coins and no time.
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
        // Unpacking starts from the expected packed value and not from the result above, so the
        // two directions are checked apart.
        EXPECT_EQ(c.m_readCoins, GameParams::TimeGetCoins(c.m_packed));
        EXPECT_EQ(c.m_readTime, GameParams::TimeGetActualTime(c.m_packed));
    }
}

TEST_F(GameSaveDataScoresTest, UnreadablePackedTimesReadAsNothingWithoutLooping)
{
    // 25000 is the first value beyond the band of 4 coins. 3.0e38 is so large that taking 5000
    // away leaves the float unchanged, so a reader that subtracts until the rest is small would
    // not end.
    const float k_BAD[] = {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(), -1.0f,
                           25000.0f, 3.0e38f};
    for (float bad : k_BAD)
    {
        SCOPED_TRACE(bad);
        EXPECT_EQ(0u, GameParams::TimeGetCoins(bad));
        EXPECT_EQ(0.0f, GameParams::TimeGetActualTime(bad));
    }
    // The last band still counts: 24999 is 4 coins and a time of 4999.
    EXPECT_EQ(4u, GameParams::TimeGetCoins(24999.0f));
}

TEST_F(GameSaveDataScoresTest, EncodedScoresPackSmallIntegers)
{
    // The first part takes the low bits and the second lies above it. For a stage that is 4 + 9 *
    // 8 = 76, for a championship 2 + 9 * 64 = 578.
    EXPECT_EQ(76u, EncodedScores::k_STAGE_DATA_SCORE.Encode(4, 9));
    EXPECT_EQ(578u, EncodedScores::k_CHAMP_DATA_SCORE.Encode(2, 9));
    std::vector<uint32_t> parts;
    EncodedScores::k_STAGE_DATA_SCORE.DecodeScoreParts(76u | 0xFFFF0000u, parts);
    EXPECT_EQ((std::vector<uint32_t>{4, 9}), parts) << "bits above the parts are ignored";
    // The output is not cleared by the call, so a caller that decodes another score into the same
    // vector has to empty it first.
    EncodedScores::k_STAGE_DATA_SCORE.DecodeScoreParts(76, parts);
    EXPECT_EQ(2u, parts.size()) << "a full output receives nothing more";
}

TEST_F(GameSaveDataScoresTest, RowsOrderByTimeNewestFirstAndNoTimeLast)
{
    GameSaveDataProfiles profiles;
    GameSaveDataLeaderboard board(profiles);
    board.UpdateEntry(Driver("Aino Kesta"), 0.0f, 0, 1, 0);
    // Bram and Cleo both have a real time of 60, and the coins play no part in the order. Cleo is
    // updated later and so stands in front.
    board.UpdateEntry(Driver("Bram Vuvaz"), GameParams::TimeAddCoins(60.0f, 4), 0, 1, 0);
    board.UpdateEntry(Driver("Cleo Dunmore"), GameParams::TimeAddCoins(60.0f, 1), 0, 1, 0);
    board.UpdateEntry(Driver("Dario Pinefield"), GameParams::TimeAddCoins(55.0f, 0), 0, 1, 0);
    const char* const k_ORDER[] = {"Dario Pinefield", "Cleo Dunmore", "Bram Vuvaz", "Aino Kesta"};
    ASSERT_EQ(4u, board.GetCount());
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_STREQ(k_ORDER[i], board.GetRow(i).m_id.GetText()) << "row " << i;
    // Starts at a value that is no valid rank, so both lookups must write it. Ranks count from 0,
    // and an id that is not found gives null and the row count, 4.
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
    // Taken before UpdateMyProfile and used after it, so the update has to change this same
    // profile and not replace it.
    Profile& me = profiles.GetMyProfile();
    profiles.UpdateMyProfile(ProfileId(&ProfileIdType::FACEBOOK, KeStringT<char>("1234")), KeStringT<char>("Me"),
                             KeStringT<char>(""), 0);
    // My Facebook id leads to the row stored as "0". The second update names me through the
    // profile and a kind, and must land on that row too.
    board.UpdateEntry(ProfileId(&ProfileIdType::FACEBOOK, KeStringT<char>("1234")), 80.0f, 0, 1, 0);
    board.UpdateEntry(ProfileIdType::FACEBOOK.GetHash(), me, 75.0f, 0, 1, 0);
    ASSERT_EQ(1u, board.GetCount());
    EXPECT_STREQ("0", board.GetRow(0).m_id.GetText());
    EXPECT_EQ(75.0f, board.GetRow(0).m_fTime);
    // 70 would be the better time, but the profile holds no id of that kind, so the row stays at
    // 75.
    board.UpdateEntry(ProfileIdType::GOOGLE.GetHash(), me, 70.0f, 0, 1, 0);
    EXPECT_EQ(75.0f, board.GetRow(0).m_fTime) << "a profile without that kind of id changes nothing";
}

TEST_F(GameSaveDataScoresTest, NewDataIsAFriendsChangeWithinADay)
{
    GameSaveDataProfiles profiles;
    GameSaveDataLeaderboard board(profiles);
    const uint64_t now = 1700000000;
    // Exactly one day old, which still counts; one second later it does not. My own row, at now,
    // would be recent enough in both checks, so the second answer shows that it is left out.
    board.UpdateEntry(Driver("Aino Kesta"), 50.0f, now - 86400, 1, 0);
    board.UpdateEntry(ProfileIdType::NONE.GetHash(), profiles.GetMyProfile(), 40.0f, now, 1, 0);
    EXPECT_TRUE(board.GetHasNewData(now));
    EXPECT_FALSE(board.GetHasNewData(now + 1)) << "the local player's row never counts";
}

TEST_F(GameSaveDataScoresTest, StoredRowsComeBackAsRowByRowUpdatesWouldLeaveThem)
{
    // Rows as a file may hold them: the writer's own boards (key order, one
    // row per player) and damaged or hand-made ones (out of order, a player
    // twice, the local player under two ids).
    struct Row
    {
        const char* m_id;
        const ProfileIdType* m_type;
        float m_fPacked;
        uint64_t m_uUpdate;
    };
    const ProfileIdType* ai = &ProfileIdType::AI_DRIVER;
    const ProfileIdType* none = &ProfileIdType::NONE;
    const ProfileIdType* facebook = &ProfileIdType::FACEBOOK;
    // Where a player appears twice, the row nearer the front of the file wins: of Aino's 40 and 50
    // the 40 stays. The Facebook id 4242 is mine, so it meets the row stored as "0".
    const struct
    {
        const char* m_name;
        std::vector<Row> m_rows;
    } cases[] = {
        {"in key order", {{"Dario Pinefield", ai, 50.0f, 5}, {"0", none, 60.0f, 4}, {"Aino Kesta", ai, 60.0f, 3},
                          {"Bram Vuvaz", ai, 0.0f, 2}}},
        {"reversed", {{"Bram Vuvaz", ai, 0.0f, 2}, {"Aino Kesta", ai, 60.0f, 3}, {"Dario Pinefield", ai, 50.0f, 5}}},
        {"a player twice", {{"Aino Kesta", ai, 40.0f, 1}, {"Bram Vuvaz", ai, 45.0f, 2}, {"Aino Kesta", ai, 50.0f, 3}}},
        {"me under two ids", {{"0", none, 40.0f, 1}, {"4242", facebook, 45.0f, 2}, {"Cleo Dunmore", ai, 47.0f, 3}}},
        {"an unknown player", {{"Nobody", ai, 30.0f, 1}, {"Cleo Dunmore", ai, 47.0f, 3}}},
        {"one text under two kinds", {{"555001", facebook, 30.0f, 1}, {"555001", &ProfileIdType::IOS, 35.0f, 2},
                                      {"555001", ai, 36.0f, 3}, {"555001", facebook, 37.0f, 4}}},
        {"texts alike but for their end", {{"Aino Kestx", ai, 30.0f, 1}, {"Aino Kesta", ai, 35.0f, 2}}},
        {"me twice under a kind I do not hold",
         {{"0", ai, 30.0f, 1}, {"Cleo Dunmore", ai, 47.0f, 3}, {"0", ai, 50.0f, 2}}},
    };
    // A load remembers whom each id names (BeginLoadLookups): the rows must
    // come back the same either way.
    for (const auto& c : cases)
    {
        for (const bool remembered : {false, true})
        {
            SCOPED_TRACE(c.m_name);
            SCOPED_TRACE(remembered ? "remembered lookups" : "plain lookups");
            GameSaveDataProfiles profiles;
            // These profiles have to exist before BeginLoadLookups and the restore, because the
            // rows are matched against them by kind and text.
            profiles.UpdateMyProfile(ProfileId(facebook, KeStringT<char>("4242")), KeStringT<char>("Me"),
                                     KeStringT<char>(""), 0);
            // Two people whose ids share a text under different kinds.
            profiles.CreateOrUpdateProfile(GameSaveDataProfiles::PROFILE_FRIEND,
                                           ProfileId(facebook, KeStringT<char>("555001")), KeStringT<char>("Lumi"),
                                           KeStringT<char>(""), 0);
            profiles.CreateOrUpdateProfile(GameSaveDataProfiles::PROFILE_OTHER,
                                           ProfileId(&ProfileIdType::IOS, KeStringT<char>("555001")),
                                           KeStringT<char>("Pia"), KeStringT<char>(""), 0);
            if (remembered)
                profiles.BeginLoadLookups();
            KeSaveDataChunkBuilder builder;
            // The 7 is given again to Find below, which looks for this chunk by type and number.
            builder.BeginChunk(GameSaveDataLeaderboard::k_TYPE_ID, 7);
            builder.PointerTo("rows");
            builder.AddCpu4(uint32_t(c.m_rows.size()));
            builder.AddCpu4(0);
            builder.MarkCpu("rows");
            // The rows are written first and their texts in a second loop, so the rows lie one
            // after the other. The label with the row's number ties each pointer to its text.
            for (uint32_t i = 0; i < c.m_rows.size(); ++i)
            {
                uint32_t bits;
                // Copies the bits of the float; a conversion to an integer would write the number
                // 60 and not the bits of 60.0.
                std::memcpy(&bits, &c.m_rows[i].m_fPacked, 4);
                builder.PointerTo("id%u", i);
                builder.AddCpu8(c.m_rows[i].m_uUpdate);
                builder.AddCpu4(bits);
                builder.AddCpu4(0);
                builder.AddCpu4(c.m_rows[i].m_type->GetHash());
                builder.AddCpu4(0);
            }
            for (uint32_t i = 0; i < c.m_rows.size(); ++i)
            {
                builder.MarkCpu("id%u", i);
                // One byte more than the length, so the closing zero is written with the text.
                builder.AddCpuRawBytes(c.m_rows[i].m_id, uint32_t(std::strlen(c.m_rows[i].m_id)) + 1);
            }
            builder.EndChunk();
            // The pointers were written before their targets had a place, so they can only be
            // filled in once the whole chunk is built.
            builder.FixupPointers();
            std::vector<uint8_t> bytes(builder.GetData(), builder.GetData() + builder.GetDataSize());
            KeSaveDataChunkFile file;
            ASSERT_TRUE(file.RegisterData(bytes.data(), uint32_t(bytes.size())));
            GameSaveDataChunk chunk = GameSaveDataChunk::Find(file, GameSaveDataLeaderboard::k_TYPE_ID, 7, nullptr);
            GameSaveDataLeaderboard restored(profiles);
            ASSERT_TRUE(restored.RestoreChunk(30, chunk, 0.0f));
            // Ended before the expected board is made, so that board uses plain lookups in both
            // runs.
            if (remembered)
                profiles.EndLoadLookups();

            GameSaveDataLeaderboard expected(profiles);
            // Goes from the last row to the first. Each update replaces the player's older row and
            // steps in front of equal times, so the front rows of the file win and rows with equal
            // times keep their order.
            for (size_t i = c.m_rows.size(); i-- > 0;)
                expected.UpdateEntry(ProfileId(c.m_rows[i].m_type, KeStringT<char>(c.m_rows[i].m_id)),
                                     c.m_rows[i].m_fPacked, c.m_rows[i].m_uUpdate, 0, 0);
            // The loop reads both boards at the same index, so unequal counts must end the test
            // first.
            ASSERT_EQ(expected.GetCount(), restored.GetCount());
            for (uint32_t i = 0; i < expected.GetCount(); ++i)
            {
                EXPECT_EQ(expected.GetRow(i).m_id, restored.GetRow(i).m_id) << "row " << i;
                EXPECT_EQ(expected.GetRow(i).m_uIdTypeHash, restored.GetRow(i).m_uIdTypeHash) << "row " << i;
                EXPECT_EQ(expected.GetRow(i).m_fTime, restored.GetRow(i).m_fTime) << "row " << i;
                EXPECT_EQ(expected.GetRow(i).m_uUpdateTime, restored.GetRow(i).m_uUpdateTime) << "row " << i;
            }
        }
    }
}

TEST_F(GameSaveDataScoresTest, UpdatesMatchRemovingAndInsertingEachRow)
{
    // The brute-force rule every update follows: take away the first row of
    // that id, then insert in front of the first row whose key is not below
    // the new row's. Values come from small sets, so that rows are often set
    // to what they already hold and keys are often equal.
    struct RefRow
    {
        std::string m_id;
        float m_fPacked;
        uint64_t m_uUpdate;
        uint32_t m_uFlag;
        uint32_t m_uCar;
        float m_fKey;
    };
    const char* const k_DRIVERS[] = {"Aino Kesta", "Bram Vuvaz", "Cleo Dunmore", "Dario Pinefield"};
    // The second and third value share the real time 60 but not the packed one, which gives equal
    // keys for rows that differ.
    const float k_PACKED[] = {0.0f, 60.0f, GameParams::TimeAddCoins(60.0f, 2), 55.5f};
    GameSaveDataProfiles profiles;
    GameSaveDataLeaderboard board(profiles);
    std::vector<RefRow> reference;
    // A fixed start makes the sequence the same in each run, so the step named in a failure can be
    // reached again.
    uint32_t x = 12345;
    const auto next = [&x](uint32_t n) {
        x = x * 1664525u + 1013904223u;
        // Takes the upper half of x, because the low bits of such a generator repeat after a few
        // steps. The multiplication above may overflow, which is well defined for unsigned values.
        return (x >> 16) % n;
    };
    for (uint32_t step = 0; step < 1000; ++step)
    {
        SCOPED_TRACE(step);
        RefRow row;
        row.m_id = k_DRIVERS[next(4)];
        row.m_fPacked = k_PACKED[next(4)];
        row.m_uUpdate = next(2);
        row.m_uFlag = 1;
        row.m_uCar = next(2);
        const float time = GameParams::TimeGetActualTime(row.m_fPacked);
        // A row without a time gets a key far above the real times used here, so it sorts last and
        // not first.
        row.m_fKey = time == 0.0f ? 3.4028235e37f : time;
        board.UpdateEntry(Driver(row.m_id.c_str()), row.m_fPacked, row.m_uUpdate, row.m_uFlag, row.m_uCar);

        for (auto it = reference.begin(); it != reference.end(); ++it)
        {
            if (it->m_id == row.m_id)
            {
                reference.erase(it);
                // Erasing makes the iterator invalid, so the loop has to end here. One removal is
                // enough, as an id has at most one row.
                break;
            }
        }
        auto at = reference.begin();
        // Stops at the first key that is not smaller, so a new row goes in front of those with the
        // same time.
        while (at != reference.end() && at->m_fKey < row.m_fKey)
            ++at;
        reference.insert(at, row);

        // Compared after each step, and with ASSERT, so the test ends at the first update that
        // goes wrong.
        ASSERT_EQ(reference.size(), board.GetCount());
        for (uint32_t i = 0; i < reference.size(); ++i)
        {
            const GameSaveDataLeaderboard::Entry& e = board.GetRow(i);
            ASSERT_STREQ(reference[i].m_id.c_str(), e.m_id.GetText()) << "row " << i;
            ASSERT_EQ(reference[i].m_fPacked, e.m_fPackedTime) << "row " << i;
            ASSERT_EQ(reference[i].m_uUpdate, e.m_uUpdateTime) << "row " << i;
            ASSERT_EQ(reference[i].m_uFlag, e.m_uFlag) << "row " << i;
            ASSERT_EQ(reference[i].m_uCar, e.m_uCarIndex) << "row " << i;
        }
    }
}
