#include "tools/kesave/KesaveNew.h"

#include "engine/core/KeCoreRandom.h"
#include "game/savedata/GameSaveData.h"
#include "game/savedata/GameSaveDataChampionship.h"
#include "game/savedata/GameSaveDataGarage.h"
#include "game/savedata/GameSaveDataLeaderboard.h"
#include "game/savedata/GameSaveDataProgress.h"
#include "game/savedata/GameSaveDataRally.h"
#include "game/savedata/GameSaveDataServices.h"
#include "game/savedata/GameSaveDataTables.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace
{
// The race results' flag for cars not yet presented.
constexpr uint32_t k_NEW_CAR_BIT = 0x20000u;
// The last damage value belongs to no group, and the standings clear it
// before every stage.
constexpr uint32_t k_GROUPED_DAMAGE_VALUES = GameSaveDataDamage::k_COUNT - 1;
// How far behind the driver placed after us (or ahead of the last one) our
// total is set, in seconds: close enough to read as a real result.
constexpr float k_GAP = 1.0f;
// The AI times are drawn from a generator seeded by the clock in the game;
// a fixed seed gives the same file each run.
constexpr uint32_t k_SEED = 4512u;

bool IsPlayerRow(const GameSaveDataLeaderboard::Entry& row)
{
    return row.m_uIdTypeHash == ProfileIdType::NONE.GetHash() && row.m_id.GetText() &&
           std::strcmp(row.m_id.GetText(), "0") == 0;
}

// The AI drivers' totals over the first count stages, fastest first.
std::vector<float> AITotals(const GameSaveData& data, const GameSaveDataChampionship& championship, uint32_t count)
{
    GameSaveDataLeaderboard totals(*data.GetProfiles());
    championship.GetTotalLeaderboard(totals, count);
    std::vector<float> times;
    for (uint32_t i = 0; i < totals.GetCount(); ++i)
    {
        if (!IsPlayerRow(totals.GetRow(i)))
            times.push_back(totals.GetRow(i).m_fTime);
    }
    std::sort(times.begin(), times.end());
    return times;
}

// Our time on the current stage that puts our total at place among the AI
// totals after it: just behind the driver who is to stay ahead of us, or,
// in last place, behind the last driver and no faster than the stage's
// fastest. 0 when no positive time does.
float StageTimeForPlace(const std::vector<float>& ai, float ourTotal, uint32_t place, float fastest)
{
    if (ai.empty())
        return 0.0f;
    float lo = ourTotal;
    if (place > 0)
        lo = std::max(lo, ai[std::min<size_t>(place, ai.size()) - 1]);
    if (place >= ai.size())
        return std::max(lo + k_GAP - ourTotal, fastest + k_GAP);
    const float hi = ai[place];
    if (hi <= lo)
        return 0.0f;
    return hi - std::min(k_GAP, 0.5f * (hi - lo)) - ourTotal;
}

// The fastest AI time of one stage.
float FastestAITime(const GameSaveDataChampionshipStage& stage)
{
    float best = 0.0f;
    for (uint32_t i = 0; i < stage.m_leaderboard.GetCount(); ++i)
    {
        const GameSaveDataLeaderboard::Entry& row = stage.m_leaderboard.GetRow(i);
        if (!IsPlayerRow(row) && row.m_fTime > 0.0f && (best == 0.0f || row.m_fTime < best))
            best = row.m_fTime;
    }
    return best;
}

std::string Format(const char* format, unsigned a, unsigned b = 0)
{
    char text[256];
    std::snprintf(text, sizeof(text), format, a, b);
    return text;
}
}  // namespace

bool KesaveWriteChampionship(GameSaveData& data, const KesaveChampionshipPlan& plan, std::string& outError)
{
    const GameSaveDataTables& tables = GameSaveDataServices::Get().m_tables;
    if (plan.m_uRally >= tables.m_rallies.size())
    {
        outError = Format("rally %u is not in the rally table (%u rallies)", plan.m_uRally,
                          unsigned(tables.m_rallies.size()));
        return false;
    }
    const SaveDataRallyDef& rally = tables.m_rallies[plan.m_uRally];
    const uint32_t stages = uint32_t(rally.m_stages.size());
    GameSaveDataRally* record = data.GetProgress()->GetRallyDataFromShortNameHash(rally.GetShortNameHash());
    if (!rally.GetIsChampionshipRally() || !rally.m_uActive || !record)
    {
        outError = "rally " + std::to_string(plan.m_uRally) + " (" + rally.m_name + ") holds no championship";
        return false;
    }
    if (!record->GetIsUnlocked())
    {
        outError = "rally " + std::to_string(plan.m_uRally) + " (" + rally.m_name + ") is locked in this save";
        return false;
    }
    if (plan.m_uDriven > stages)
    {
        outError = Format("--driven %u: the rally has %u stages", plan.m_uDriven, stages);
        return false;
    }
    if (plan.m_uPlace > tables.m_aiDrivers.size())
    {
        outError = Format("--place %u: %u drivers take part", plan.m_uPlace + 1, unsigned(tables.m_aiDrivers.size() + 1));
        return false;
    }

    // As the car choice leaves it: started on the rally with the current car.
    GameSaveDataChampionship& championship = *data.GetChampionship();
    KeCoreRandom random;
    random.init_genrand(k_SEED);
    championship.StartNew(plan.m_uRally, &random);
    championship.m_uStarted = 1;
    championship.m_uCarHash = data.GetGarage()->m_uCurrentCar;
    championship.UpdateProgressRallyIdsFromChampionship();

    // As each race's results leave it: our time posted, then the move on,
    // which also makes the next stage's AI faster while we lead.
    const uint32_t difficulty = data.GetProgress()->GetLastDifficulty();
    float ourTotal = 0.0f;
    for (uint32_t s = 0; s < plan.m_uDriven; ++s)
    {
        // A place out of reach on this stage may still be reached by the
        // later ones: the stage's fastest time is a plausible one meanwhile.
        const float fastest = FastestAITime(championship.GetStage(s));
        float time = StageTimeForPlace(AITotals(data, championship, s + 1), ourTotal, plan.m_uPlace, fastest);
        if (!(time > 0.0f))
            time = fastest;
        if (!(time > 0.0f))
        {
            outError = Format("stage %u has no AI time to drive against", s + 1);
            return false;
        }
        championship.PostTime(time, difficulty, plan.m_uPlace);
        championship.ProgressChampionship();
        ourTotal += time;
    }
    if (plan.m_uDriven > 0)
    {
        uint32_t position = 0;
        float total = 0.0f;
        championship.GetCurrentPosAndTime(position, total);
        if (position != plan.m_uPlace)
        {
            outError = Format("place %u cannot be reached after %u stages", plan.m_uPlace + 1, plan.m_uDriven);
            return false;
        }
    }
    for (uint32_t i = 0; i < k_GROUPED_DAMAGE_VALUES; ++i)
        championship.m_damage.m_fValues[i] = plan.m_fDamage;
    return true;
}

bool KesaveMarkNewCar(GameSaveData& data, uint32_t car, std::string& outError)
{
    const GameSaveDataTables& tables = GameSaveDataServices::Get().m_tables;
    if (car >= tables.m_cars.size())
    {
        outError = Format("car %u is not in the car table (%u cars)", car, unsigned(tables.m_cars.size()));
        return false;
    }
    data.GetGarage()->ResetNewCarDistance(tables.m_cars[car].GetNameHash());
    data.GetProgress()->m_uFlags |= k_NEW_CAR_BIT;
    return true;
}
