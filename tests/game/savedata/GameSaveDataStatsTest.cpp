// Statistics and achievements: time texts, thresholds, what counts when,
// the value texts, deferred completions and their toasts, and both chunks.
#include "SaveDataTestContext.h"

#include "game/savedata/GameSaveDataAchievements.h"
#include "game/savedata/GameSaveDataMessages.h"
#include "game/savedata/GameSaveDataProgress.h"
#include "game/savedata/GameSaveDataStats.h"

#include <cmath>
#include <limits>

namespace
{
// Gives each test a fresh save tree on top of the base context and puts the achievements' active
// flags back afterwards. Those flags are static, so a test that switches some off would otherwise
// change the outcome of the tests that run after it.
class GameSaveDataStatsTest : public SaveDataTestContext
{
protected:
    void SetUp() override
    {
        SaveDataTestContext::SetUp();
        // The flags are copied before the tree is built, so that whatever the test or the tree
        // does to them can be undone in TearDown.
        for (uint32_t i = 0; i < GameSaveDataAchievements::k_COUNT; ++i)
            m_savedActive[i] = GameSaveDataAchievements::ms_bActive[i];
        m_data.reset(new GameSaveData());
        m_data->CreateNew();
    }
    void TearDown() override
    {
        for (uint32_t i = 0; i < GameSaveDataAchievements::k_COUNT; ++i)
            GameSaveDataAchievements::ms_bActive[i] = m_savedActive[i];
        // The tree goes before the base TearDown, which closes the file manager and clears the
        // current services.
        m_data.reset();
        SaveDataTestContext::TearDown();
    }
    GameSaveDataStats& Stats() { return m_data->GetProgress()->GetStats(); }
    GameSaveDataAchievements& Achievements() { return m_data->GetProgress()->GetAchievements(); }
    // Reads the text last stored for a statistic in the services' dynamic strings, so most tests
    // must call UpdateValueStrings first. A string that is absent or has no characters comes back
    // as "" instead of a null pointer.
    std::string ValueText(uint32_t type)
    {
        KeStringT<unsigned short> text;
        m_services.GetDynamicString(Stats().GetValueHash(type), text);
        KeStringT<char> narrow;
        KeString16toKeString(text.GetText() ? text.GetText() : (const unsigned short*)u"", narrow);
        return narrow.GetText() ? narrow.GetText() : "";
    }
    // Clears 12 flags. It has to run after SetUp has saved them, and the totals checked by its
    // caller depend on how many are listed here.
    void SwitchOffAsTheProductDoes()
    {
        for (uint32_t i : {0u, 4u, 6u, 15u, 17u, 18u, 20u, 22u, 24u, 26u, 28u, 30u})
            GameSaveDataAchievements::ms_bActive[i] = 0;
    }

    std::unique_ptr<GameSaveData> m_data;
    uint32_t m_savedActive[GameSaveDataAchievements::k_COUNT];
};
}  // namespace

// Fractions of a second are cut off, not rounded: 3725.9 is 1 hour, 2 minutes and 5.9 seconds,
// giving "1:02:05". Hours run past 24 without turning into days, the minus sign stands before the
// hours, and NaN reads as zero.
TEST_F(GameSaveDataStatsTest, TimeTexts)
{
    const struct
    {
        float m_seconds;
        const char* m_expect;
    } k_CASES[] = {
        {3725.9f, "1:02:05"}, {59.99f, "0:00:59"}, {-5.0f, "-0:00:05"}, {360000.0f, "100:00:00"},
        {0.0f, "0:00:00"},    {std::numeric_limits<float>::quiet_NaN(), "0:00:00"},
    };
    for (const auto& c : k_CASES)
    {
        KeStringT<char> text;
        GameSaveDataStats::FormatTime(text, c.m_seconds);
        EXPECT_STREQ(c.m_expect, text.GetText()) << c.m_seconds;
    }
}

// Distances are in metres and the marks depend on the units. With metric units 160000 is enough
// for achievement 19; otherwise 100 miles are needed, which is 160934.4 m, so 160934 misses and
// 160935 reaches it. One large amount can pass several marks at once and queues them from lowest
// to highest.
TEST_F(GameSaveDataStatsTest, ThresholdsQueueTheirAchievements)
{
    struct Case
    {
        uint32_t m_metric;
        GameSaveDataStats::Type m_type;
        float m_amount;
        std::vector<uint32_t> m_expect;  // pending, in order
    };
    const std::vector<Case> k_CASES = {
        {1, GameSaveDataStats::STAT_DISTANCE, 159999.0f, {}},
        {1, GameSaveDataStats::STAT_DISTANCE, 160000.0f, {19}},
        {0, GameSaveDataStats::STAT_DISTANCE, 160935.0f, {19}},
        {0, GameSaveDataStats::STAT_DISTANCE, 160934.0f, {}},
        {1, GameSaveDataStats::STAT_DISTANCE, 1600000.0f, {19, 23, 27}},
        {0, GameSaveDataStats::STAT_DISTANCE, 1609345.0f, {19, 23, 27}},
        {1, GameSaveDataStats::STAT_DRIFT_DISTANCE, 80000.0f, {16}},
        {0, GameSaveDataStats::STAT_DRIFT_DISTANCE, 80000.0f, {}},
        {1, GameSaveDataStats::STAT_STARS, 2000.0f, {20, 24, 28}},
        {1, GameSaveDataStats::STAT_TURBOS, 500.0f, {22, 26, 30}},
        {1, GameSaveDataStats::STAT_COLLISIONS, 5000.0f, {21, 25, 29}},
        {1, GameSaveDataStats::STAT_COLLISIONS, 999.0f, {21}},
        {1, GameSaveDataStats::STAT_DONUTS, 9999.0f, {}},
    };
    for (const Case& c : k_CASES)
    {
        SCOPED_TRACE(testing::Message() << "type " << c.m_type << " amount " << c.m_amount << " metric " << c.m_metric);
        // The units are set before IncValue because they decide which mark the amount is compared
        // with. The new tree in each round starts with an empty queue, so the pending list holds
        // only what this amount caused.
        m_services.m_uAppUnits = c.m_metric;
        GameSaveData data;
        data.CreateNew();
        data.GetProgress()->GetStats().IncValue(c.m_type, c.m_amount);
        EXPECT_EQ(c.m_expect, data.GetProgress()->GetAchievements().GetPending());
    }
}

// With m_uCounting at 0, play time still grows while the other statistics tried here stay put. The
// 500000 m would pass the first distance mark under either unit, so the empty pending list shows
// that uncounted distance earns nothing either.
TEST_F(GameSaveDataStatsTest, OnlyPlayTimeCountsWhileCountingIsOff)
{
    Stats().m_uCounting = 0;
    Stats().IncValue(GameSaveDataStats::STAT_DISTANCE, 500000.0f);
    Stats().IncValue(GameSaveDataStats::STAT_STAGES_PASSED, 1.0f);
    Stats().IncValue(GameSaveDataStats::STAT_PLAY_TIME, 61.0f);
    EXPECT_EQ(0.0f, Stats().GetValue(GameSaveDataStats::STAT_DISTANCE));
    EXPECT_EQ(0.0f, Stats().GetValue(GameSaveDataStats::STAT_STAGES_PASSED));
    EXPECT_EQ(61.0f, Stats().GetValue(GameSaveDataStats::STAT_PLAY_TIME));
    EXPECT_EQ("0:01:01", ValueText(GameSaveDataStats::STAT_PLAY_TIME)) << "the running clock is written at once";
    EXPECT_TRUE(Achievements().GetPending().empty());

    Stats().m_uCounting = 1;
    // An infinity or NaN added to a running sum could never be removed by later amounts, so such
    // an amount must leave the old value untouched.
    Stats().IncValue(GameSaveDataStats::STAT_TURBOS, std::numeric_limits<float>::infinity());
    Stats().IncValue(GameSaveDataStats::STAT_TURBOS, std::nanf(""));
    EXPECT_EQ(0.0f, Stats().GetValue(GameSaveDataStats::STAT_TURBOS)) << "amounts that are not finite are ignored";

    // The count is taken before the two passed stages, so the check holds whatever messages a new
    // tree already has. Two increments may add just one message, and it is looked for at the front
    // of the list.
    const size_t messages = m_data->GetProgress()->GetMessages().GetMessages().size();
    Stats().IncValue(GameSaveDataStats::STAT_STAGES_PASSED, 1.0f);
    Stats().IncValue(GameSaveDataStats::STAT_STAGES_PASSED, 1.0f);
    const std::vector<GameSaveDataMessages::Message> after = m_data->GetProgress()->GetMessages().GetMessages();
    ASSERT_EQ(messages + 1, after.size()) << "the first passed stage posts its message once";
    EXPECT_EQ(0x7C175BDBu, after[0].m_uValueA);
    EXPECT_EQ(0x2DA9D593u, after[0].m_uValueB);
}

// The percentage is passed stages over all finished ones: 3 of 3 + 1 gives 75 %. Average speed
// divides distance by driving time, not play time: 2500 m in 100 s is 25 m/s, or 90 km/h. Before
// anything is counted, both must read as zero.
TEST_F(GameSaveDataStatsTest, ValueTexts)
{
    Stats().UpdateValueStrings();
    EXPECT_EQ("0 %", ValueText(GameSaveDataStats::STAT_STAGES_PERCENT));
    EXPECT_EQ("0.00 km/h", ValueText(GameSaveDataStats::STAT_AVERAGE_SPEED));
    Stats().IncValue(GameSaveDataStats::STAT_STAGES_PASSED, 3.0f);
    Stats().IncValue(GameSaveDataStats::STAT_STAGES_FAILED, 1.0f);
    Stats().IncValue(GameSaveDataStats::STAT_PLAY_TIME, 10.0f);
    Stats().IncValue(GameSaveDataStats::STAT_DRIVING_TIME, 100.0f);
    Stats().IncValue(GameSaveDataStats::STAT_DISTANCE, 2500.0f);
    Stats().IncValue(GameSaveDataStats::STAT_TURBOS, 4.0f);
    Achievements().CompleteAchievement(3, GameSaveDataAchievements::PRESENT_SILENT);
    Stats().UpdateValueStrings();
    EXPECT_EQ("75 %", ValueText(GameSaveDataStats::STAT_STAGES_PERCENT));
    EXPECT_EQ("90.00 km/h", ValueText(GameSaveDataStats::STAT_AVERAGE_SPEED));
    EXPECT_EQ("2.50 km", ValueText(GameSaveDataStats::STAT_DISTANCE));
    EXPECT_EQ("4", ValueText(GameSaveDataStats::STAT_TURBOS));
    EXPECT_EQ("1 of 31", ValueText(GameSaveDataStats::STAT_ACHIEVEMENTS));
    EXPECT_EQ("0:01:40", ValueText(GameSaveDataStats::STAT_DRIVING_TIME));
    // Changing the units is followed by another update because ValueText only reads stored texts.
    // 2500 m divided by 1609.344 gives 1.553, shown as "1.55 miles".
    m_services.m_uAppUnits = 0;
    Stats().UpdateValueStrings();
    EXPECT_EQ("1.55 miles", ValueText(GameSaveDataStats::STAT_DISTANCE));

    // Nothing available at all: 0 % rather than a division by zero.
    GameSaveDataServices bare;
    bare.m_tables = GameSaveDataTables();
    bare.AddDynamicString(GameSaveDataStats::k_VALUES[0], KeStringT<unsigned short>());
    GameSaveDataServices::SetCurrent(&bare);
    {
        // The inner scope destroys this tree while the bare services are still the current ones.
        GameSaveData empty;
        empty.CreateNew();
        // Clearing the flags after CreateNew leaves no active achievement when the texts are
        // built. The flags are static and outlive this tree; TearDown restores them.
        for (uint32_t i = 0; i < GameSaveDataAchievements::k_COUNT; ++i)
            GameSaveDataAchievements::ms_bActive[i] = 0;
        empty.GetProgress()->GetStats().UpdateValueStrings();
        KeStringT<unsigned short> text;
        ASSERT_TRUE(bare.GetDynamicString(GameSaveDataStats::k_VALUES[0], text));
        KeStringT<char> narrow;
        KeString16toKeString(text.GetText(), narrow);
        EXPECT_STREQ("0 %", narrow.GetText());
    }
    // The bare services are a local object, so the current pointer must return to the fixture's
    // before the test ends and TearDown destroys the main tree.
    GameSaveDataServices::SetCurrent(&m_services);
}

// The payload starts with two 8-byte offsets and a 4-byte count, 20 bytes that are padded to 24,
// where the ids begin. The 21 ids of 4 bytes end at 108, and the values start at the next multiple
// of 8, which is 112.
TEST_F(GameSaveDataStatsTest, StatsChunkListsNamesAndValuesAndMissingIdsKeepTheirValues)
{
    Stats().IncValue(GameSaveDataStats::STAT_DONUTS, 7.0f);
    Stats().IncValue(GameSaveDataStats::STAT_STARS, 5.0f);
    std::vector<uint8_t> bytes = Bytes(*m_data);
    const size_t at = ChunkPayload(bytes, GameSaveDataStats::k_TYPE_ID);
    ASSERT_NE(0u, at);
    uint64_t names, values;
    uint32_t count;
    std::memcpy(&names, &bytes[at], 8);
    std::memcpy(&values, &bytes[at + 8], 8);
    std::memcpy(&count, &bytes[at + 16], 4);
    EXPECT_EQ(0x0626C3B3u, GameSaveDataStats::k_TYPE_ID);
    EXPECT_EQ(24u, names);
    EXPECT_EQ(112u, values);
    EXPECT_EQ(21u, count);

    // The donuts' id replaced by an unknown one, the stars' value by a NaN.
    const uint32_t unknown = 0x12345678u;
    // Both lists are indexed by statistic type with 4 bytes per entry, and their offsets count
    // from the start of the payload.
    std::memcpy(&bytes[at + names + 4 * GameSaveDataStats::STAT_DONUTS], &unknown, 4);
    const float nan = std::nanf("");
    std::memcpy(&bytes[at + values + 4 * GameSaveDataStats::STAT_STARS], &nan, 4);
    GameSaveData target;
    target.CreateNew();
    // The target gets its own 2 donuts so that the outcomes can be told apart: 7 would mean the
    // value was matched by position, 0 that the missing id was reset. Only 2 shows that it was
    // left alone.
    target.GetProgress()->GetStats().IncValue(GameSaveDataStats::STAT_DONUTS, 2.0f);
    KeSaveDataChunkFile file;
    ASSERT_TRUE(file.RegisterData(bytes.data(), uint32_t(bytes.size())));
    GameSaveDataLoadReport report;
    ASSERT_EQ(1u, target.RestoreChunks(file, &report));
    EXPECT_EQ(2.0f, target.GetProgress()->GetStats().GetValue(GameSaveDataStats::STAT_DONUTS));
    // A stored NaN loads as 0, and the load as a whole still succeeds.
    EXPECT_EQ(0.0f, target.GetProgress()->GetStats().GetValue(GameSaveDataStats::STAT_STARS));
}

TEST_F(GameSaveDataStatsTest, CompletionsToastOncePerAchievementInQueueOrder)
{
    SwitchOffAsTheProductDoes();
    // Achievement 0 is among those just switched off, so completing it must neither record it nor
    // raise the new-completion flag.
    Achievements().CompleteAchievement(0, GameSaveDataAchievements::PRESENT_TOAST);
    EXPECT_EQ(0u, Achievements().GetCompleted(0)) << "inactive";
    EXPECT_EQ(0u, Achievements().m_uNewCompletion);

    Achievements().CompleteAchievement(5, GameSaveDataAchievements::PRESENT_SILENT);
    EXPECT_EQ(1u, Achievements().GetCompleted(5));
    EXPECT_EQ(1u, Achievements().m_uNewCompletion);
    EXPECT_TRUE(m_services.m_toasts.empty()) << "silent";

    // While m_uPresenting is 0 the queue is kept through Update. Type 21 is queued twice but
    // listed once, whereas 5 gets in although it is already completed, since that is only sorted
    // out when the queue is worked off.
    Achievements().m_uPresenting = 0;
    for (uint32_t type : {21u, 5u, 16u, 21u})
        Achievements().CompleteAchievement(type, GameSaveDataAchievements::PRESENT_DEFERRED);
    EXPECT_EQ((std::vector<uint32_t>{21, 5, 16}), Achievements().GetPending());
    m_data->Update(0.5f);
    EXPECT_TRUE(m_services.m_toasts.empty()) << "during a race the completions wait";
    Achievements().m_uPresenting = 1;
    m_data->Update(0.5f);
    ASSERT_EQ(2u, m_services.m_toasts.size()) << "5 was already completed: dropped without a toast";
    const uint32_t order[] = {21, 16};
    for (uint32_t i = 0; i < 2; ++i)
    {
        const GameSaveDataServices::Toast& t = m_services.m_toasts[i];
        EXPECT_EQ(GameSaveDataAchievements::k_ICONS[order[i]], t.m_uIcon);
        EXPECT_EQ(0xCE320247u, t.m_uTitle);
        EXPECT_EQ(GameSaveDataAchievements::k_NAMES[order[i]], t.m_uText);
        EXPECT_EQ(3.0f, t.m_fSeconds);
    }
    EXPECT_TRUE(Achievements().GetPending().empty());

    // Types 5, 21 and 16 are completed, so switching 5 off leaves 2. It also joins the 12 flags
    // cleared earlier, which makes the total 13 below k_COUNT.
    GameSaveDataAchievements::ms_bActive[5] = 0;
    EXPECT_EQ(2u, Achievements().GetNumCompleted()) << "completed but inactive is not counted";
    EXPECT_EQ(GameSaveDataAchievements::k_COUNT - 13, Achievements().GetTotalNum());

    // With metric units some distance achievements use another description, and 19 and 27 share
    // one. With other units 19 falls back to its entry in k_DESCS.
    m_services.m_uAppUnits = 1;
    EXPECT_EQ(0x444622A6u, Achievements().GetDescHash(19));
    EXPECT_EQ(0x444622A6u, Achievements().GetDescHash(27));
    EXPECT_EQ(0x66AC758Fu, Achievements().GetDescHash(23));
    m_services.m_uAppUnits = 0;
    EXPECT_EQ(GameSaveDataAchievements::k_DESCS[19], Achievements().GetDescHash(19));
}

// The call on the other thread may only leave a request; the completion and its toast appear in
// the next Update, even one with a time step of zero. Joining first means the early checks cannot
// pass merely because the thread had not run yet.
TEST_F(GameSaveDataStatsTest, ValidationFromAnotherThreadActsOnTheGameThread)
{
    m_services.m_uSocialSupportedAndLoggedIn = 1;
    std::thread callback([this]() { Achievements().ValidateExistingAchievements(); });
    callback.join();
    EXPECT_EQ(0u, Achievements().GetCompleted(0));
    EXPECT_TRUE(m_services.m_toasts.empty());
    m_data->Update(0.0f);
    EXPECT_EQ(1u, Achievements().GetCompleted(0));
    EXPECT_EQ(1u, m_services.m_toasts.size());
}

TEST_F(GameSaveDataStatsTest, AchievementsMissingFromTheUIAreInactive)
{
    // The name is taken away before a new tree is created, because the fixture's own tree was
    // built while the text still existed. Type 8 serves as the control that keeps its name.
    m_services.SetString(GameSaveDataAchievements::k_NAMES[7], nullptr);
    GameSaveData data;
    data.CreateNew();
    GameSaveDataAchievements& achievements = data.GetProgress()->GetAchievements();
    EXPECT_FALSE(achievements.GetIsActive(7));
    EXPECT_TRUE(achievements.GetIsActive(8));
    achievements.CompleteAchievement(7, GameSaveDataAchievements::PRESENT_TOAST);
    EXPECT_EQ(0u, achievements.GetCompleted(7));
}

// The count is at the start of the payload and the completed names follow from byte 16, 4 bytes
// each. Overwriting the first one loses only achievement 2; the load succeeds and 12 is still
// restored.
TEST_F(GameSaveDataStatsTest, AchievementsChunkListsCompletedNamesAndUnknownIdsLoad)
{
    Achievements().CompleteAchievement(2, GameSaveDataAchievements::PRESENT_SILENT);
    Achievements().CompleteAchievement(12, GameSaveDataAchievements::PRESENT_SILENT);
    std::vector<uint8_t> bytes = Bytes(*m_data);
    const size_t at = ChunkPayload(bytes, GameSaveDataAchievements::k_TYPE_ID);
    ASSERT_NE(0u, at);
    uint32_t count, first, second;
    std::memcpy(&count, &bytes[at], 4);
    std::memcpy(&first, &bytes[at + 16], 4);
    std::memcpy(&second, &bytes[at + 20], 4);
    EXPECT_EQ(0x5B9E60BAu, GameSaveDataAchievements::k_TYPE_ID);
    EXPECT_EQ(2u, count);
    EXPECT_EQ(GameSaveDataAchievements::k_NAMES[2], first);
    EXPECT_EQ(GameSaveDataAchievements::k_NAMES[12], second);
    const uint32_t unknown = 0xDEADBEEFu;
    std::memcpy(&bytes[at + 16], &unknown, 4);
    GameSaveDataLoadReport report;
    uint32_t ok = 0;
    std::unique_ptr<GameSaveData> loaded = Reload(bytes, report, &ok);
    EXPECT_EQ(1u, ok);
    EXPECT_EQ(0u, loaded->GetProgress()->GetAchievements().GetCompleted(2));
    EXPECT_EQ(1u, loaded->GetProgress()->GetAchievements().GetCompleted(12));
    // A fresh tree starts with this flag at 0, so the load itself must have raised it.
    EXPECT_EQ(1u, loaded->GetProgress()->GetAchievements().m_uNewCompletion);
}
