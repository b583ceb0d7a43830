/*
 * Keeps one float per statistic, adds to it during play, renders the values as UI texts and saves
 * them as pairs of name id and value. IncValue adds an amount and then compares the new total with
 * the achievement thresholds. Apart from play time, a changed value reaches its text when
 * UpdateValueStrings next runs, so that call belongs after a restore or a change of units. Some
 * shown statistics, such as completion and average speed, are computed there from other data, not
 * from their own slot in m_fValues.
 */
#include "game/savedata/GameSaveDataStats.h"

#include "engine/resource/KeSaveDataChunkBuilder.h"
#include "game/savedata/GameSaveData.h"
#include "game/savedata/GameSaveDataAchievements.h"
#include "game/savedata/GameSaveDataChunkReader.h"
#include "game/savedata/GameSaveDataMessages.h"
#include "game/savedata/GameSaveDataProgress.h"
#include "game/savedata/GameSaveDataServices.h"

#include <cmath>
#include <cstring>

uint32_t GameSaveDataStats::ms_bActive[GameSaveDataStats::k_COUNT] = {
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0,
};

// Indexed by Type. These ids go into the save and RestoreChunks finds values by them, so changing
// an id loses the value stored under the old one.
const uint32_t GameSaveDataStats::k_NAMES[k_COUNT] = {
    0x91F5CFDDu, 0x8EAADB95u, 0x715F2C2Eu, 0x9ACFD24Fu, 0xEAE320BBu, 0x1667E942u, 0x52D85D16u,
    0x1057C67Cu, 0xF9BEEC49u, 0x36EBD059u, 0xE2FC51C5u, 0xC00D1406u, 0xCD2EA3F9u, 0xF16C1425u,
    0xA3428F41u, 0xBDC4D175u, 0xBCDC5702u, 0x426E0243u, 0x02D0F80Eu, 0x71D6533Eu, 0x0E58EABAu,
};

const uint32_t GameSaveDataStats::k_ICONS[k_SHOWN_COUNT] = {
    0xD59BFE2Du, 0x241FADF8u, 0x76029A99u, 0xD5315583u, 0x7B28322Bu, 0xA8C3C1DEu, 0x3EB2D8AAu, 0xD489AAECu, 0xE0C617F0u,
    0x2D3EE6C9u, 0x2EDEEB94u, 0x226D5003u, 0x8732408Bu, 0xE17AE82Fu, 0x51614F10u, 0xC3842B25u, 0x6C4F7D72u, 0x29B2B7B3u,
};

const uint32_t GameSaveDataStats::k_VALUES[k_SHOWN_COUNT] = {
    0x5D79CF8Au, 0x83B724ACu, 0x824637DFu, 0xBABB0896u, 0x7717599Cu, 0x2153B96Bu, 0xF981F9DFu, 0x1F42BF83u, 0x9966FA8Au,
    0xC5F75DA0u, 0x8A1737A4u, 0x217B813Bu, 0xC8D01C70u, 0x979CD0AEu, 0xF9A6903Cu, 0xAB017088u, 0x7BA3D2BBu, 0x051DFAA6u,
};

namespace
{
const uint32_t k_FIRST_STAGE_TEXT = 0x7C175BDBu;
const uint32_t k_FIRST_STAGE_PICTURE = 0x2DA9D593u;

struct Threshold
{
    GameSaveDataStats::Type m_type;
    uint32_t m_uScaled;  // compared after the distance factor
    float m_fMetric[3];
    float m_fImperial[3];
    uint32_t m_uAchievements[3];
};

// Unused slots hold 0 thresholds and achievement 0xFFFFFFFF.
const Threshold k_THRESHOLDS[] = {
    {GameSaveDataStats::STAT_DISTANCE, 1, {160.0f, 800.0f, 1600.0f}, {100.0f, 500.0f, 1000.0f}, {19, 23, 27}},
    {GameSaveDataStats::STAT_DRIFT_DISTANCE, 1, {80.0f, 0, 0}, {50.0f, 0, 0}, {16, 0xFFFFFFFFu, 0xFFFFFFFFu}},
    {GameSaveDataStats::STAT_STARS, 0, {250, 1000, 2000}, {250, 1000, 2000}, {20, 24, 28}},
    {GameSaveDataStats::STAT_TURBOS, 0, {50, 200, 500}, {50, 200, 500}, {22, 26, 30}},
    {GameSaveDataStats::STAT_COLLISIONS, 0, {100, 1000, 5000}, {100, 1000, 5000}, {21, 25, 29}},
};

const float k_KM_PER_METRE = 0.001f;
const float k_MILES_PER_METRE = 0.00062137126f;
const float k_KMH_PER_MS = 3.6f;
const float k_MPH_PER_MS = 2.2367573f;

float DistanceFactor()
{
    return GameSaveDataServices::Get().m_uAppUnits ? k_KM_PER_METRE : k_MILES_PER_METRE;
}

// A percentage of done over total, rounded up; 0 when there is nothing to do.
int Percent(float done, float total)
{
    if (!(total > 0.0f))
        return 0;
    // Rounding up keeps small progress visible: 1 of 300 is 0.33 and shows as 1. The finite test
    // has to precede the cast, as converting NaN or infinity to int is undefined.
    const float percent = std::ceil(100.0f * done / total);
    return std::isfinite(percent) ? int(percent) : 0;
}
}  // namespace

GameSaveDataStats::GameSaveDataStats(GameSaveData& root) : m_uCounting(1), m_pRoot(&root)
{
    for (float& value : m_fValues)
        value = 0.0f;
}

void GameSaveDataStats::FormatTime(KeStringT<char>& out, float seconds)
{
    if (!std::isfinite(seconds))
        seconds = 0.0f;
    // Works in double and peels off hours, then minutes: 3725.9 s gives 1 hour with 125.9 left,
    // then 2 minutes and 5 whole seconds, so "1:02:05".
    const double t = std::fabs(double(seconds));
    const double hours = std::floor(t / 3600.0);
    const double rest = t - hours * 3600.0;
    const double minutes = std::floor(rest / 60.0);
    const double secs = std::floor(rest - minutes * 60.0);
    char text[64];
    std::snprintf(text, sizeof(text), "%s%.0f:%02d:%02d", seconds < 0.0f ? "-" : "", hours, int(minutes), int(secs));
    out = text;
}

void GameSaveDataStats::IncValue(Type type, float amount)
{
    // NaN or infinity added once would stay in the total for good, so such an amount is dropped
    // before any branch.
    if (type >= k_COUNT || !std::isfinite(amount))
        return;
    // Handled ahead of the m_uCounting test so that play time runs on while the other statistics
    // are paused.
    if (type == STAT_PLAY_TIME)
    {
        m_fValues[type] += amount;
        KeStringT<char> text;
        FormatTime(text, m_fValues[type]);
        SetValueText(type, text);
        return;
    }
    if (!m_uCounting)
        return;
    if (type == STAT_STAGES_PASSED)
    {
        // The test must come before the addition: a value of exactly 0 marks the first pass. A
        // restored non-zero count therefore brings no message.
        if (m_fValues[type] == 0.0f)
            m_pRoot->GetProgress()->GetMessages().AddInfoMessage(k_FIRST_STAGE_PICTURE, k_FIRST_STAGE_TEXT);
        m_fValues[type] += amount;
        return;
    }
    m_fValues[type] += amount;
    TestThresholds(type);
}

// Tests every step of the matching row, so one jump from 40 to 600 turbos completes 22, 26 and 30
// together. Steps already reached are reported again on each later increment, so
// CompleteAchievement has to accept repeats.
void GameSaveDataStats::TestThresholds(Type type)
{
    const bool metric = GameSaveDataServices::Get().m_uAppUnits != 0;
    GameSaveDataAchievements& achievements = m_pRoot->GetProgress()->GetAchievements();
    for (const Threshold& t : k_THRESHOLDS)
    {
        if (t.m_type != type)
            continue;
        const float value = t.m_uScaled ? m_fValues[type] * DistanceFactor() : m_fValues[type];
        for (uint32_t i = 0; i < 3; ++i)
        {
            const float limit = metric ? t.m_fMetric[i] : t.m_fImperial[i];
            // The id test is what keeps unused slots out, since their limit of 0 would be met by
            // any total from 0 up.
            if (t.m_uAchievements[i] != 0xFFFFFFFFu && value >= limit)
                achievements.CompleteAchievement(t.m_uAchievements[i], GameSaveDataAchievements::PRESENT_DEFERRED);
        }
    }
}

void GameSaveDataStats::SetValueText(uint32_t type, const KeStringT<unsigned short>& text)
{
    if (type < k_SHOWN_COUNT)
        GameSaveDataServices::Get().ChangeDynamicStringIfPresent(k_VALUES[type], text);
}

void GameSaveDataStats::SetValueText(uint32_t type, const KeStringT<char>& text)
{
    KeStringT<unsigned short> wide;
    KeStringtoKeString16(text, wide);
    SetValueText(type, wide);
}

void GameSaveDataStats::UpdateValueStrings()
{
    GameSaveDataServices& services = GameSaveDataServices::Get();
    const bool metric = services.m_uAppUnits != 0;
    KeStringT<char> distanceUnit, speedUnit;
    KeString16toKeString(services.GetString(metric ? 0xCE09B8C1u : 0xB5060441u).GetText(), distanceUnit);
    KeString16toKeString(services.GetString(metric ? 0x26EB5046u : 0x22DC3F70u).GetText(), speedUnit);
    // The format comes from the string table, so it is checked for two integer arguments before
    // use; when it doesn't fit, both count texts become empty.
    const KeStringT<unsigned short> counts = services.GetString(k_COUNTS_FORMAT);
    const bool countsUsable = GameSaveDataServices::FormatTakes(counts, "dd");

    GameSaveDataProgress& progress = *m_pRoot->GetProgress();
    const GameSaveDataAchievements& achievements = progress.GetAchievements();
    KeStringT<char> text;
    KeStringT<unsigned short> wide;

    uint32_t champsAvailable = 0, champsPlaced = 0;
    // Completion pools coins, achievements and championship points: 45 done of 200 available is
    // 22.5, shown as 23 %. These sums also fill champsAvailable and champsPlaced, so they must run
    // before the championship text.
    const float available = float(progress.GetAvailableCoins()) + float(achievements.GetTotalNum()) +
                            float(progress.GetAvailableChampionshipPoints(&champsAvailable));
    const float done = float(progress.GetNumCoins()) + float(achievements.GetNumCompleted()) +
                       float(progress.GetNumChampionshipPoints(&champsPlaced));
    text.Sprintf("%d %%", Percent(done, available));
    SetValueText(STAT_COMPLETION, text);

    wide = KeStringT<unsigned short>();
    if (countsUsable)
        wide.Sprintf(counts.GetText(), int(champsPlaced), int(champsAvailable));
    SetValueText(STAT_CHAMPIONSHIPS, wide);
    wide = KeStringT<unsigned short>();
    if (countsUsable)
        wide.Sprintf(counts.GetText(), int(achievements.GetNumCompleted()), int(achievements.GetTotalNum()));
    SetValueText(STAT_ACHIEVEMENTS, wide);

    FormatTime(text, m_fValues[STAT_PLAY_TIME]);
    SetValueText(STAT_PLAY_TIME, text);
    FormatTime(text, m_fValues[STAT_DRIVING_TIME]);
    SetValueText(STAT_DRIVING_TIME, text);

    const GameSaveDataRally* rally = m_pRoot->GetFavouriteRally();
    text = rally ? rally->GetDef().m_name.c_str() : "";
    SetValueText(STAT_FAVOURITE_RALLY, text);
    uint32_t stage = 0;
    rally = m_pRoot->GetFavouriteStage(stage);
    text = "";
    if (rally && stage < rally->GetDef().m_stages.size())
        text.Sprintf("%s - %s", rally->GetDef().m_name.c_str(), rally->GetDef().m_stages[stage].m_name.c_str());
    SetValueText(STAT_FAVOURITE_STAGE, text);

    const auto count = [](float value) { return std::isfinite(value) && value > 0.0f ? int(uint32_t(value)) : 0; };
    text.Sprintf("%i", count(m_fValues[STAT_FUEL_SPENT]));
    SetValueText(STAT_FUEL_SPENT, text);
    for (uint32_t type : {uint32_t(STAT_DISTANCE), uint32_t(STAT_DRIFT_DISTANCE)})
    {
        text.Sprintf("%.02f %s", double(m_fValues[type] * DistanceFactor()), distanceUnit.GetText());
        SetValueText(type, text);
    }
    text.Sprintf("%i", count(m_fValues[STAT_TURBOS]));
    SetValueText(STAT_TURBOS, text);

    const float finished = m_fValues[STAT_STAGES_PASSED] + m_fValues[STAT_STAGES_FAILED];
    // Passed over passed plus failed: 7 and 2 give 77.8, shown as 78 %. With no finished stage the
    // total is 0 and the text shows 0 %.
    const int total = std::isfinite(finished) && finished > 0.0f ? int(finished) : 0;
    text.Sprintf("%d %%", total ? Percent(m_fValues[STAT_STAGES_PASSED], float(total)) : 0);
    SetValueText(STAT_STAGES_PERCENT, text);

    FormatTime(text, m_fValues[STAT_TIME_OFF_ROAD]);
    SetValueText(STAT_TIME_OFF_ROAD, text);
    FormatTime(text, m_fValues[STAT_TIME_ON_ROAD]);
    SetValueText(STAT_TIME_ON_ROAD, text);

    float speed = 0.0f;
    // Driving time is the divisor, so it must be above 0. As an example, 90,000 m in 3,600 s is 25
    // m/s, shown as 90.00 in km/h or 55.92 in mph.
    if (m_fValues[STAT_PLAY_TIME] > 0.0f && m_fValues[STAT_DRIVING_TIME] > 0.0f)
        speed = m_fValues[STAT_DISTANCE] / m_fValues[STAT_DRIVING_TIME];
    text.Sprintf("%.2f %s", double((metric ? k_KMH_PER_MS : k_MPH_PER_MS) * speed), speedUnit.GetText());
    SetValueText(STAT_AVERAGE_SPEED, text);

    for (uint32_t type : {uint32_t(STAT_DONUTS), uint32_t(STAT_COLLISIONS), uint32_t(STAT_STARS)})
    {
        text.Sprintf("%i", count(m_fValues[type]));
        SetValueText(type, text);
    }
}

// Lays out a 24-byte header (pointers at 0 and 8, count at 16, a zero at 20), then the ids, then
// the values. Both lists follow Type order; RestoreChunks relies on these offsets and on entry i
// of one list belonging to entry i of the other.
void GameSaveDataStats::StoreChunks(KeSaveDataChunkBuilder& builder) const
{
    builder.BeginChunk(k_TYPE_ID, k_TYPE_ID);
    builder.PointerTo("names");
    builder.PointerTo("values");
    builder.AddCpu4(k_COUNT);
    builder.AddCpu4(0);
    builder.MarkCpu("names");
    for (uint32_t name : k_NAMES)
        builder.AddCpu4(name);
    builder.MarkCpu("values");
    for (float value : m_fValues)
    {
        uint32_t bits;
        std::memcpy(&bits, &value, 4);
        builder.AddCpu4(bits);
    }
    builder.EndChunk();
}

bool GameSaveDataStats::RestoreChunks(GameSaveDataChunk& chunk)
{
    if (!chunk.Require(24))
        return false;
    const uint32_t count = chunk.U32(16);
    uint32_t names = 0, values = 0;
    bool namesNull = true, valuesNull = true;
    // The size is worked out in 64 bits because count comes from the chunk: 0x40000001 * 4 wraps
    // to 4 in 32 bits, and a list far longer than the data would then pass the range check.
    if (!chunk.Pointer(0, uint64_t(count) * 4, names, namesNull) ||
        !chunk.Pointer(8, uint64_t(count) * 4, values, valuesNull))
        return false;
    if (count && (namesNull || valuesNull))
    {
        chunk.Refuse("statistics lists missing");
        return false;
    }
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint32_t name = chunk.U32(names + i * 4);
        float value = chunk.F32(values + i * 4);
        if (!std::isfinite(value))
            value = 0.0f;
        // Matching by id lets the lists differ from k_NAMES in order and length: unknown ids are
        // skipped, and of a repeated id the last value stays. Thresholds aren't tested until the
        // next IncValue.
        for (uint32_t type = 0; type < k_COUNT; ++type)
        {
            if (k_NAMES[type] == name)
                m_fValues[type] = value;
        }
    }
    return !chunk.Failed();
}
