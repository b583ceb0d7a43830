// The championship: generated AI times, the competitive shift, progressing
// to the finish, the totals and the closest opponent, and its chunks.
#include "SaveDataTestContext.h"

#include "engine/core/KeCoreRandom.h"
#include "game/savedata/GameSaveDataChampionship.h"
#include "game/savedata/GameSaveDataGarage.h"
#include "game/savedata/GameSaveDataProfiles.h"
#include "game/savedata/GameSaveDataProgress.h"

#include <cmath>

namespace
{
const uint32_t k_SALTFLAT = 2;  // four stages, a championship rally

class GameSaveDataChampionshipTest : public SaveDataTestContext
{
protected:
    void SetUp() override
    {
        SaveDataTestContext::SetUp();
        // This save belongs to the test and is made without a save manager, so the tests work on
        // m_data directly.
        m_data.reset(new GameSaveData());
        m_data->CreateNew();
    }
    void TearDown() override
    {
        // Released before the base fixture is taken down, in reverse of SetUp.
        m_data.reset();
        SaveDataTestContext::TearDown();
    }
    GameSaveDataChampionship& Champ() { return *m_data->GetChampionship(); }
    // The fixed seed gives the same AI times in each run. A test that changes the driver or rally
    // tables for a new championship does so before calling this.
    void Start(uint32_t seed = 7)
    {
        KeCoreRandom random;
        random.init_genrand(seed);
        Champ().StartNew(k_SALTFLAT, &random);
    }
    // A driver is identified by the name in the table, so i must be below the current size of
    // m_aiDrivers, which some tests shrink.
    ProfileId Driver(uint32_t i) const
    {
        return ProfileId(&ProfileIdType::AI_DRIVER, KeStringT<char>(m_services.m_tables.m_aiDrivers[i].m_name.c_str()));
    }
    const SaveDataStageDef& StageDef(uint32_t i) const { return m_services.m_tables.m_rallies[k_SALTFLAT].m_stages[i]; }
    // A driver without a row gives -1, which fails the window checks instead of dereferencing
    // null.
    float AiTime(const GameSaveDataLeaderboard& board, uint32_t driver) const
    {
        const GameSaveDataLeaderboard::Entry* row = board.GetEntry(Driver(driver), nullptr);
        return row ? row->m_fTime : -1.0f;
    }

    std::unique_ptr<GameSaveData> m_data;
};
}  // namespace

TEST_F(GameSaveDataChampionshipTest, GeneratedTimesArePinnedAndStayInTheirWindows)
{
    const SaveDataStageDef& stage = StageDef(0);
    const float base = stage.GetTimeFromDifficulty(3, 1.0f, 1);
    const float step = 5.0f;
    GameSaveDataChampionshipStage record(*m_data->GetProfiles());
    KeCoreRandom random;
    random.init_genrand(12345);
    // With no order array, driver j is taken to hold rank j. The pinned values below depend on the
    // seed and on how many random numbers are drawn, and in which order.
    record.GenerateRandomAIDriverTimes(stage, 3, step, 1.5f, 3, 1.0f, nullptr, &random);
    // From an independent MT19937 and the formula in single precision.
    const float k_PINNED[] = {200.8898f, 200.4725f, 201.1831f, 205.1189f};
    for (uint32_t j = 0; j < 4; ++j)
    {
        const float t = AiTime(record.m_leaderboard, j);
        EXPECT_NEAR(k_PINNED[j], t, 0.001f) << "rank " << j;
        // The windows overlap. With a step of 5 s, rank 0 lies in base to base + 5, rank 1 in base
        // to base + 10, rank 2 in base to base + 15, and rank 3 in base + 5 to base + 20.
        const float lo = j < 2 ? base : base + float(j - 2) * step;
        const float hi = base + float(j + 1) * step;
        EXPECT_GE(t, lo) << "rank " << j;
        EXPECT_LE(t, hi) << "rank " << j;
    }

    // Two drivers: a ladder of three times.
    m_services.m_tables.m_aiDrivers.resize(2);
    for (uint32_t seed = 1; seed < 40; ++seed)
    {
        GameSaveDataChampionshipStage two(*m_data->GetProfiles());
        // Seeding again for each round makes it independent of the rounds before, so a failure can
        // be repeated from its seed alone.
        random.init_genrand(seed);
        uint32_t order[] = {0, 1};
        two.GenerateRandomAIDriverTimes(stage, 3, step, 2.0f, 3, 1.0f, order, &random);
        EXPECT_EQ(2u, two.m_leaderboard.GetCount());
        // Drivers are looked up through order, since the array says which driver holds which rank.
        const float rank0 = AiTime(two.m_leaderboard, order[0]);
        const float rank1 = AiTime(two.m_leaderboard, order[1]);
        EXPECT_GE(rank0, base);
        EXPECT_LE(rank0, base + step);
        EXPECT_GE(rank1, base);
        EXPECT_LE(rank1, base + 2.0f * step);
    }
}

// A negative gap means we lead. The shift is the smaller of our lead and the room between the
// fastest AI time and the goal, and never below 0. A lead of 5 s with 3 s of room shifts by 3, a
// lead of 2 s shifts by 2, and no room or no lead shifts by 0.
TEST_F(GameSaveDataChampionshipTest, OurLeadMakesTheNextStageFasterButNeverBelowTheGoal)
{
    const SaveDataStageDef& stage = StageDef(1 + 2);  // goal 210 at difficulty 3
    const float goal = stage.GetTimeFromDifficulty(3, 1.0f, 1);
    const struct
    {
        float m_gap;
        float m_fastest;
        float m_expectShift;
    } k_CASES[] = {
        {-5.0f, goal + 3.0f, 3.0f}, {-2.0f, goal + 3.0f, 2.0f}, {-5.0f, goal, 0.0f},
        {-5.0f, goal - 1.0f, 0.0f}, {1.0f, goal + 3.0f, 0.0f},
    };
    for (const auto& c : k_CASES)
    {
        SCOPED_TRACE(testing::Message() << "gap " << c.m_gap << " fastest " << c.m_fastest);
        GameSaveDataChampionshipStage record(*m_data->GetProfiles());
        record.m_leaderboard.UpdateEntry(Driver(0), c.m_fastest, 0, 0, 0);
        // The second driver starts 7 s behind and must stay 7 s behind, which shows that both
        // times move by the same amount.
        record.m_leaderboard.UpdateEntry(Driver(1), c.m_fastest + 7.0f, 0, 0, 0);
        // Our time lies 1 s above the goal. The expected shift of 3 in the first case therefore
        // shows that the room is measured from the fastest AI driver and not from us.
        record.PostOurTime(goal + 1.0f, 3);
        record.MakeAIDriverTimesCompetitive(stage, c.m_gap, 3, 1.0f);
        EXPECT_FLOAT_EQ(c.m_fastest - c.m_expectShift, AiTime(record.m_leaderboard, 0));
        EXPECT_FLOAT_EQ(c.m_fastest + 7.0f - c.m_expectShift, AiTime(record.m_leaderboard, 1));
        EXPECT_FLOAT_EQ(goal + 1.0f, record.m_fOurTime);
    }
}

TEST_F(GameSaveDataChampionshipTest, ProgressRunsToTheFinishAndPostsTheResult)
{
    Start();
    ASSERT_EQ(4u, Champ().GetStageCount());
    EXPECT_EQ(0u, Champ().ProgressChampionship()) << "no time yet";
    Champ().PostTime(230.0f, 3, 0);
    // The reset discards the time just posted, so the stage counts as not driven and the
    // championship cannot move on.
    Champ().ResetStageProgress();
    EXPECT_EQ(0u, Champ().ProgressChampionship()) << "right after a restart";
    EXPECT_EQ(0u, Champ().m_uCurrentStage);

    Champ().PostTime(230.0f, 3, 0);
    float opponent = 0.0f;
    // The 7s are values the call is not expected to give, so the check on leading fails if it is
    // left unwritten.
    uint32_t leading = 7, picture = 7;
    Champ().GetClosestOpponentInfo(opponent, leading, picture);
    GameSaveDataLeaderboard two(*m_data->GetProfiles());
    // The second argument is the number of stages to add up, here stages 0 and 1, and row 0 is the
    // fastest total.
    Champ().GetTotalLeaderboard(two, 2);
    EXPECT_FLOAT_EQ(two.GetRow(0).m_fTime, opponent)
        << "the opponent is compared over stages 0 and 1 (we have driven stage 0 only)";
    EXPECT_EQ(0u, leading);
    // Holds the largest excess of a driver's total over his stage 0 time. Zero means that no later
    // stage has been counted in yet.
    float sum0 = 0.0f;
    for (uint32_t d = 0; d < 4; ++d)
        sum0 = std::max(sum0, AiTime(Champ().GetTotal(), d) - AiTime(Champ().GetStage(0).m_leaderboard, d));
    EXPECT_FLOAT_EQ(0.0f, sum0) << "the totals cover stage 0 only";

    GameSaveDataRally& rally =
        *m_data->GetProgress()->GetRallyData(m_services.m_tables.m_rallies[k_SALTFLAT].GetNameHash());
    // Stage 0 already has its 230 s, so the loop posts 231, 232 and 233 for the others, and the
    // sum is 230 * 4 + 6 = 926.
    for (uint32_t s = 0; s < 4; ++s)
    {
        if (s)
            Champ().PostTime(230.0f + float(s), 3, 0);
        // Checked before each step, the last one included, so it is the fourth
        // ProgressChampionship that posts the total to the rally.
        EXPECT_EQ(0.0f, rally.m_fBestChampionshipTime) << "posted only at the end";
        EXPECT_EQ(1u, Champ().ProgressChampionship());
        EXPECT_EQ(1u, Champ().m_uStandingsPending);
    }
    EXPECT_EQ(GameSaveDataChampionship::k_FINISHED, Champ().m_uCurrentStage);
    EXPECT_EQ(1u, Champ().GetFinished());
    EXPECT_FLOAT_EQ(230.0f * 4 + 6.0f, rally.m_fBestChampionshipTime);
    // A finished championship refuses to progress again.
    EXPECT_EQ(0u, Champ().ProgressChampionship());
    Champ().UpdateProgressRallyIdsFromChampionship();
    EXPECT_EQ(k_SALTFLAT, m_data->GetProgress()->m_uLastRally);
    // The current stage is k_FINISHED by now, yet the progress receives the index of the last real
    // stage, 3.
    EXPECT_EQ(3u, m_data->GetProgress()->m_uLastStage);
}

TEST_F(GameSaveDataChampionshipTest, NoAiDriversLeavesOnlyOurRows)
{
    // Cleared before Start, because StartNew is what generates the AI drivers' times.
    m_services.m_tables.m_aiDrivers.clear();
    Start();
    ASSERT_EQ(4u, Champ().GetStageCount());
    EXPECT_EQ(1u, Champ().GetTotal().GetCount());
    Champ().PostTime(230.0f, 3, 0);
    EXPECT_EQ(1u, Champ().ProgressChampionship());
    float time = 0.0f;
    uint32_t leading = 0, picture = 0;
    Champ().GetClosestOpponentInfo(time, leading, picture);
    // time starts at 0, so -1 must have been written by the call. It stands for having no
    // opponent.
    EXPECT_EQ(-1.0f, time);
}

TEST_F(GameSaveDataChampionshipTest, ChunksAndTheirRestoreRules)
{
    Start();
    // These fields are set away from their defaults so that losing one in the chunk would show
    // after the reload.
    Champ().m_uStarted = 1;
    Champ().m_uRepairsUsed = 1;
    Champ().PostTime(228.0f, 3, 0);
    Champ().ProgressChampionship();
    const std::vector<uint8_t> bytes = Bytes(*m_data);
    const size_t at = ChunkPayload(bytes, GameSaveDataChampionship::k_TYPE_ID);
    // ChunkPayload returns an offset into the bytes, with 0 for a chunk that was not found.
    ASSERT_NE(0u, at);
    uint64_t list;
    std::memcpy(&list, &bytes[at + 24], 8);
    // The ids and offsets are pinned as plain numbers because they are part of stored saves: a
    // change here would change the file format.
    EXPECT_EQ(0x3A2C0203u, GameSaveDataChampionship::k_TYPE_ID);
    EXPECT_EQ(0xD231DDFDu, GameSaveDataChampionshipStage::k_TYPE_ID);
    EXPECT_EQ(56u, list);
    const size_t stage = ChunkPayload(bytes, GameSaveDataChampionshipStage::k_TYPE_ID);
    uint32_t stageNext;
    std::memcpy(&stageNext, &bytes[stage - 8], 4);
    EXPECT_EQ(16u + 16u, stageNext) << "a 16-byte stage chunk";

    GameSaveDataLoadReport report;
    std::unique_ptr<GameSaveData> loaded = Reload(bytes, report);
    // Writing the loaded save again must give identical bytes, so nothing that is stored gets lost
    // or altered on the way.
    EXPECT_EQ(bytes, Bytes(*loaded));
    EXPECT_EQ(1u, loaded->GetChampionship()->m_uRepairsUsed);

    // Written as version 28: the repairs flag is not read.
    GameSaveData::ms_writeOptions.m_uVersion = 28;
    const std::vector<uint8_t> old = Bytes(*m_data);
    // The options are static, so they are put back at once. Otherwise later saves, in other tests
    // too, would be written as version 28.
    GameSaveData::ms_writeOptions = GameSaveDataWriteOptions();
    loaded = Reload(old, report);
    EXPECT_EQ(0u, loaded->GetChampionship()->m_uRepairsUsed);
    // The current stage survives the older version, so the zero above comes from the version gate
    // and not from a championship that was reset.
    EXPECT_EQ(1u, loaded->GetChampionship()->m_uCurrentStage);
    EXPECT_EQ(4u, loaded->GetChampionship()->GetStageCount());

    // The rally grew to five stages since: a reset championship keeping the rally hash.
    m_services.m_tables.m_rallies[k_SALTFLAT].m_stages.push_back(StageDef(0));
    m_services.m_tables.FinishStages();
    // The bytes still hold four stages while the table now has five, so the stored times no longer
    // fit the rally and the stages are dropped.
    loaded = Reload(bytes, report);
    EXPECT_EQ(0u, loaded->GetChampionship()->GetStageCount());
    EXPECT_EQ(0u, loaded->GetChampionship()->m_uStarted);
    EXPECT_EQ(m_services.m_tables.m_rallies[k_SALTFLAT].GetShortNameHash(), loaded->GetChampionship()->m_uRallyHash);
}
