/*
 * Runs a championship over the stages of one rally: it makes up times for the AI drivers, records
 * the player's times beside them and keeps the summed standings. StartNew builds one stage record
 * per stage, PostTime fills in the current one, and ProgressChampionship moves on once it has a
 * time. These steps refresh m_total, which the position queries read. A player time of 0 means
 * that the stage is not driven yet, and the count of driven stages decides how many are summed.
 * Rally, stage and driver definitions come from the shared tables.
 */
#include "game/savedata/GameSaveDataChampionship.h"

#include "engine/core/KeCoreRandom.h"
#include "engine/resource/KeSaveDataChunkBuilder.h"
#include "game/savedata/GameSaveDataChunkReader.h"
#include "game/savedata/GameSaveDataProfiles.h"
#include "game/savedata/GameSaveDataProgress.h"
#include "game/savedata/GameSaveDataServices.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <numeric>

namespace
{
// Cut to 32 bits, so the value wraps about every 49.7 days. That does not matter for a seed, but
// makes it unfit for measuring long spans.
uint32_t ClockMilliseconds()
{
    return uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

// The championship's own generator, seeded once from the clock: AI times
// differ from one championship to the next.
KeCoreRandom& GetRandom()
{
    static KeCoreRandom s_random;
    if (!s_random.IsSeeded())
        s_random.init_genrand(ClockMilliseconds());
    return s_random;
}

const std::vector<SaveDataAIDriverDef>& Drivers()
{
    return GameSaveDataServices::Get().m_tables.m_aiDrivers;
}

// The id is built from the driver's name, not the index, so rows are matched by name when a saved
// leaderboard is read back.
ProfileId DriverId(uint32_t i)
{
    return ProfileId(&ProfileIdType::AI_DRIVER, KeStringT<char>(Drivers()[i].m_name.c_str()));
}
}  // namespace

GameSaveDataChampionshipStage::GameSaveDataChampionshipStage(GameSaveDataProfiles& profiles)
    : m_leaderboard(profiles), m_fOurTime(0.0f), m_uDifficulty(0), m_pProfiles(&profiles)
{
}

void GameSaveDataChampionshipStage::PostOurTime(float time, uint32_t difficulty)
{
    m_fOurTime = time;
    m_uDifficulty = difficulty;
    m_leaderboard.UpdateEntry(ProfileIdType::NONE.GetHash(), m_pProfiles->GetMyProfile(), time, 0, 0, 0);
}

// Gives each AI driver a time for this stage. The finishing slots form a ladder of times, one step
// apart from the base time, and each slot draws its time from a span of rungs ending one above its
// own. Neighbouring spans overlap, so drivers can finish out of slot order. A caller that passes
// its own generator gets repeatable times.
void GameSaveDataChampionshipStage::GenerateRandomAIDriverTimes(const SaveDataStageDef& stage, uint32_t difficulty,
                                                                float step, float power, int window, float scale,
                                                                uint32_t* order, KeCoreRandom* random)
{
    KeCoreRandom& draw = random ? *random : GetRandom();
    const float base = stage.GetTimeFromDifficulty(difficulty, scale, 1);
    const uint32_t n = uint32_t(Drivers().size());
    // The trades draw whether or not there is an order to trade in, so the
    // times' draws stay the same.
    if (n >= 2)
    {
        // Trades only within the fixed pairs 0-1, 2-3 and so on, each with an even chance. The
        // trades are made in the caller's array, so the next stage starts from them. With an odd
        // number of drivers the last one never trades.
        for (uint32_t k = 0; k + 1 < n; k += 2)
        {
            if ((draw.genrand_u32() & 1u) && order)
                std::swap(order[k], order[k + 1]);
        }
    }
    // One rung more than there are drivers, because slot j has rung j + 1 as its upper end.
    std::vector<float> ladder(n + 1);
    for (uint32_t i = 0; i <= n; ++i)
        ladder[i] = base + float(i) * step;
    for (uint32_t j = 0; j < n; ++j)
    {
        const uint32_t driver = order ? order[j] : j;
        // The factor is about 1 / 2^32, which brings the draw into the range 0 to 1.
        const float u = float(draw.genrand_u32()) * 2.3283064e-10f;
        // A power above 1 pushes values towards 0 and so times towards the fast end of the span;
        // below 1 it does the opposite. For example, 0.5 with power 2 becomes 0.25.
        const float p = std::pow(u, power);
        // The span covers window steps, or fewer near the front, where it is cut at rung 0. With
        // base 100, step 2 and window 3, slot 0 draws from 100 to 102, slot 2 from 100 to 106 and
        // slot 3 from 102 to 108.
        const float lo = int(j) + 1 < window ? ladder[0] : ladder[j + 1 - uint32_t(window)];
        const float hi = ladder[j + 1];
        if (driver < n)
            m_leaderboard.UpdateEntry(DriverId(driver), (1.0f - p) * lo + p * hi, 0, 0, 0);
    }
}

// Speeds up the AI drivers on this stage when the player leads. The gap is the player's total
// minus the runner-up's, so it is zero or negative for a leader, and a positive one changes
// nothing.
void GameSaveDataChampionshipStage::MakeAIDriverTimesCompetitive(const SaveDataStageDef& stage, float gap,
                                                                 uint32_t difficulty, float scale)
{
    if (gap > 0.0f)
        return;
    float best = 3.4028235e37f;
    bool any = false;
    for (uint32_t i = 0; i < Drivers().size(); ++i)
    {
        if (const GameSaveDataLeaderboard::Entry* row = m_leaderboard.GetEntry(DriverId(i), nullptr))
        {
            any = true;
            if (row->m_fTime < best)
                best = row->m_fTime;
        }
    }
    const float goal = stage.GetTimeFromDifficulty(difficulty, scale, 1);
    // Nothing to do without AI rows, or when the fastest of them already meets the goal time.
    if (!any || !(best > goal))
        return;
    const float lead = std::fabs(gap);
    // Takes off the player's lead, but no more than brings the fastest AI driver down to the goal.
    // With goal 100 and best 103, a lead of 2 shifts by 2, while a lead of 5 would reach 98 and is
    // limited to 3.
    const float shift = best - lead < goal ? best - goal : lead;
    // The same shift for everyone keeps the drivers' order and the distances between them.
    for (uint32_t i = 0; i < Drivers().size(); ++i)
    {
        const ProfileId id = DriverId(i);
        if (const GameSaveDataLeaderboard::Entry* row = m_leaderboard.GetEntry(id, nullptr))
            m_leaderboard.UpdateEntry(id, row->m_fTime - shift, 0, 0, 0);
    }
}

void GameSaveDataChampionshipStage::StoreChunks(KeSaveDataChunkBuilder& builder, uint32_t name) const
{
    // The leaderboard becomes a chunk of its own, finished before this one begins. Both carry the
    // same name, and the type id tells them apart in the reference below.
    m_leaderboard.StoreChunks(builder, name);
    builder.BeginChunk(k_TYPE_ID, name);
    uint32_t bits;
    // Copies the float's bit pattern, so the time is stored without rounding.
    std::memcpy(&bits, &m_fOurTime, 4);
    builder.AddCpu4(bits);
    builder.AddCpu4(m_uDifficulty);
    builder.PointerToChunk(GameSaveDataLeaderboard::k_TYPE_ID, name);
    builder.EndChunk();
}

bool GameSaveDataChampionshipStage::RestoreChunks(uint16_t version, GameSaveDataChunk& chunk)
{
    if (!chunk.Require(k_SIZE))
        return false;
    const float time = chunk.F32(0);
    const uint32_t difficulty = chunk.U32(4);
    GameSaveDataChunk board = chunk.Reference(8, GameSaveDataLeaderboard::k_TYPE_ID);
    if (chunk.Failed())
        return false;
    // Restored before the time and difficulty are assigned, so a refused leaderboard leaves those
    // two as they were. A null reference is accepted and keeps the board as it is.
    if (!board.IsNull() && !m_leaderboard.RestoreChunk(version, board, 0.0f))
        return false;
    // A NaN or infinite time becomes 0, that is, not driven; otherwise it would spoil the summed
    // totals.
    m_fOurTime = std::isfinite(time) ? time : 0.0f;
    m_uDifficulty = difficulty;
    return true;
}

GameSaveDataChampionship::GameSaveDataChampionship(GameSaveDataProgress& progress, GameSaveDataProfiles& profiles,
                                                   GameSaveDataGarage& garage)
    : m_pProgress(&progress), m_pProfiles(&profiles), m_pGarage(&garage), m_total(profiles)
{
    Reset();
}

void GameSaveDataChampionship::Reset()
{
    m_uStandingsPending = 1;
    m_uStarted = 0;
    m_uRallyHash = 0;
    m_uCurrentStage = 0;
    m_uCarHash = 0;
    m_uRepairsUsed = 0;
    m_stages.clear();
    m_total.RemoveAll();
    m_damage.Reset();
}

// An unknown rally index leaves an empty championship without stages, on which PostTime and
// ProgressChampionship do nothing.
void GameSaveDataChampionship::StartNew(uint32_t rallyIndex, KeCoreRandom* random)
{
    Reset();
    const GameSaveDataTables& tables = GameSaveDataServices::Get().m_tables;
    if (rallyIndex >= tables.m_rallies.size())
        return;
    const SaveDataRallyDef& rally = tables.m_rallies[rallyIndex];
    m_uRallyHash = rally.GetShortNameHash();
    const float scale = m_pGarage->GetDifficultyScaleFromCurrCar();
    KeCoreRandom local;
    KeCoreRandom& shuffle = random ? *random : local;
    // Without a caller's generator the shuffle uses this local one, while the stage times below
    // get the null pointer and fall back to the shared generator. With one, both draw from it in
    // sequence, so the order of these steps affects the result.
    if (!random)
        local.init_genrand(ClockMilliseconds());
    const uint32_t n = uint32_t(Drivers().size());
    std::vector<uint32_t> order(n);
    std::iota(order.begin(), order.end(), 0u);
    // With no AI drivers there is nothing to shuffle (and no modulo by zero).
    for (uint32_t pass = 0; n && pass < 3; ++pass)
    {
        for (uint32_t i = 0; i < n; ++i)
            std::swap(order[i], order[shuffle.genrand_u32() % n]);
    }
    float step = rally.m_fChampionshipTimeDelta;
    // A larger scale packs the ladder more tightly: a step of 2 becomes 4 at scale 0.5 and 1 at
    // scale 2. The test keeps a zero scale from dividing.
    if (scale > 0.0f)
        step /= scale;
    const float power = rally.m_fChampionshipTimePower;
    const uint32_t difficulty = m_pProgress->GetLastDifficulty();
    for (const SaveDataStageDef& stage : rally.m_stages)
    {
        std::unique_ptr<GameSaveDataChampionshipStage> record(new GameSaveDataChampionshipStage(*m_pProfiles));
        // Every stage gets the same order array, so a driver who starts in a front slot stays near
        // the front throughout the championship. The trades can only swap him with the partner in
        // his pair.
        record->GenerateRandomAIDriverTimes(stage, difficulty, step, power, 3, scale, order.data(), random);
        m_stages.push_back(std::move(record));
    }
    UpdateTotalLeaderboard();
}

void GameSaveDataChampionship::PostTime(float time, uint32_t difficulty, uint32_t)
{
    if (m_uCurrentStage >= m_stages.size())
        return;
    m_stages[m_uCurrentStage]->PostOurTime(time, difficulty);
    UpdateTotalLeaderboard();
}

// A time of 0 turns the stage back into an undriven one, so the totals cover one stage fewer if it
// had a time before.
void GameSaveDataChampionship::ResetStageProgress()
{
    if (m_uCurrentStage >= m_stages.size())
        return;
    m_stages[m_uCurrentStage]->PostOurTime(0.0f, 0);
    UpdateTotalLeaderboard();
}

const SaveDataStageDef* GameSaveDataChampionship::GetStageDef(uint32_t index) const
{
    const SaveDataRallyDef* rally =
        GameSaveDataServices::Get().m_tables.GetRallyFromShortNameHash(m_uRallyHash, nullptr);
    return rally && index < rally->m_stages.size() ? &rally->m_stages[index] : nullptr;
}

uint32_t GameSaveDataChampionship::GetRallyStageCount() const
{
    const SaveDataRallyDef* rally =
        GameSaveDataServices::Get().m_tables.GetRallyFromShortNameHash(m_uRallyHash, nullptr);
    return rally ? uint32_t(rally->m_stages.size()) : 0u;
}

// Closes the current stage and moves to the next; returns 0 and changes nothing while the player
// has no time on it. After the last stage it hands the overall result to the rally's own record.
uint32_t GameSaveDataChampionship::ProgressChampionship()
{
    if (m_uCurrentStage >= m_stages.size() || !(m_stages[m_uCurrentStage]->m_fOurTime > 0.0f))
        return 0;
    if (m_uCurrentStage + 1 == m_stages.size())
    {
        uint32_t position = 0;
        float total = 0.0f;
        // Reads m_total, which must already include this stage; PostTime takes care of that when
        // it stores the time.
        GetCurrentPosAndTime(position, total);
        GameSaveDataRally* rally = m_pProgress->GetRallyDataFromShortNameHash(m_uRallyHash);
        if (total > 0.0f && rally)
            rally->PostChampionshipResult(
                total, position, GameSaveDataServices::Get().m_tables.GetCarIndexFromHash(m_pGarage->m_uCurrentCar));
    }
    ++m_uCurrentStage;
    // Past the last stage the index is replaced by the finished marker, which has to happen before
    // GetFinished is asked below.
    if (m_uCurrentStage >= GetRallyStageCount())
        m_uCurrentStage = k_FINISHED;
    UpdateTotalLeaderboard();
    if (!GetFinished())
    {
        uint32_t position = 0;
        float total = 0.0f;
        GetCurrentPosAndTime(position, total);
        const SaveDataStageDef* def = GetStageDef(m_uCurrentStage);
        // Position 0 is the lead. At least two rows are needed because the gap is measured against
        // row 1.
        if (position == 0 && m_total.GetCount() >= 2 && def && m_uCurrentStage < m_stages.size())
        {
            // With a total of 300.0 against 304.5 the gap is -4.5, so the AI drivers may gain up
            // to 4.5 on the coming stage.
            const float gap = total - m_total.GetRow(1).m_fTime;
            m_stages[m_uCurrentStage]->MakeAIDriverTimesCompetitive(
                *def, gap, m_pProgress->GetLastDifficulty(), m_pGarage->GetDifficultyScaleFromCurrCar());
            UpdateTotalLeaderboard();
        }
    }
    m_uStandingsPending = 1;
    return 1;
}

// The result also serves as the number of leading stages to sum, which relies on stages being
// driven in order. PostTime and ProgressChampionship keep to that by working only on the current
// stage.
uint32_t GameSaveDataChampionship::GetDrivenCount() const
{
    uint32_t count = 0;
    const uint32_t limit = std::min<uint32_t>(GetRallyStageCount(), uint32_t(m_stages.size()));
    for (uint32_t i = 0; i < limit; ++i)
        count += m_stages[i]->m_fOurTime > 0.0f ? 1u : 0u;
    return count;
}

void GameSaveDataChampionship::UpdateTotalLeaderboard()
{
    GetTotalLeaderboard(m_total, GetDrivenCount());
}

// Sums the first count stages for each AI driver and for the player, so both sides are compared
// over the same stages. A driver without a row on a stage gains nothing there.
void GameSaveDataChampionship::GetTotalLeaderboard(GameSaveDataLeaderboard& board, uint32_t count) const
{
    const uint32_t car = GameSaveDataServices::Get().m_tables.GetCarIndexFromHash(m_pGarage->m_uCurrentCar);
    // Lets callers ask for one stage more than were driven: with all 5 stages done, a count of 6
    // is cut to 5.
    const uint32_t limit = std::min<uint32_t>(count, uint32_t(m_stages.size()));
    for (uint32_t d = 0; d < Drivers().size(); ++d)
    {
        const ProfileId id = DriverId(d);
        float total = 0.0f;
        for (uint32_t s = 0; s < limit; ++s)
        {
            if (const GameSaveDataLeaderboard::Entry* row = m_stages[s]->m_leaderboard.GetEntry(id, nullptr))
                total += row->m_fTime;
        }
        board.UpdateEntry(id, total, 0, 0, car);
    }
    float ours = 0.0f;
    for (uint32_t s = 0; s < limit; ++s)
        ours += m_stages[s]->m_fOurTime;
    board.UpdateEntry(ProfileIdType::NONE.GetHash(), m_pProfiles->GetMyProfile(), ours, 0, 0, car);
}

// An unknown rally gives position 0 and time 0, so a caller must look at the time as well before
// taking 0 for the lead.
void GameSaveDataChampionship::GetCurrentPosAndTime(uint32_t& outPosition, float& outTime) const
{
    outPosition = 0;
    outTime = 0.0f;
    if (!m_pProgress->GetRallyDataFromShortNameHash(m_uRallyHash))
        return;
    uint32_t rank = m_total.GetCount();
    const GameSaveDataLeaderboard::Entry* row =
        m_total.GetEntry(m_pProfiles->GetMyProfile().GetProfileId(ProfileIdType::NONE), &rank);
    // A player without a row is placed behind everyone: with 8 rows the position is 8, one past
    // the last index.
    outPosition = row ? rank : m_total.GetCount();
    if (row)
        outTime = row->m_fTime;
}

// Finds the AI driver or other rival the player is measured against: the leader, or the runner-up
// when the player leads. If there is none, outTime is -1 and the other two outputs keep the
// caller's values.
void GameSaveDataChampionship::GetClosestOpponentInfo(float& outTime, uint32_t& ioLeading, uint32_t& ioPicture) const
{
    outTime = -1.0f;
    GameSaveDataLeaderboard board(*m_pProfiles);
    // Sums one stage beyond the driven ones, into a local board so that m_total stays unchanged.
    // After two driven stages the AI totals cover three, while the player's total gains 0 for the
    // third.
    GetTotalLeaderboard(board, 1 + GetDrivenCount());
    if (board.GetCount() < 2)
        return;
    const auto profileOf = [this, &board](uint32_t i) {
        const GameSaveDataLeaderboard::Entry& row = board.GetRow(i);
        return m_pProfiles->GetProfile(ProfileId(ProfileIdType::GetIdType(row.m_uIdTypeHash), row.m_id));
    };
    const Profile* first = profileOf(0);
    // The player is recognised by the address of the profile object, not by comparing ids.
    const bool weLead = first == &m_pProfiles->GetMyProfile();
    const uint32_t opponent = weLead ? 1 : 0;
    const Profile* profile = profileOf(opponent);
    if (!profile)
        return;
    outTime = board.GetRow(opponent).m_fTime;
    ioLeading = weLead ? 1u : 0u;
    ioPicture = profile->m_uPictureId;
}

uint32_t GameSaveDataChampionship::GetRallyIndex() const
{
    uint32_t index = 0;
    GameSaveDataServices::Get().m_tables.GetRallyFromShortNameHash(m_uRallyHash, &index);
    return index;
}

void GameSaveDataChampionship::UpdateProgressRallyIdsFromChampionship()
{
    m_pProgress->SetLastRally(GetRallyIndex());
    const uint32_t count = GetRallyStageCount();
    // An index past the end selects the last stage: with 5 stages, 5 becomes 4. A rally without
    // stages gives 0.
    m_pProgress->m_uLastStage = m_uCurrentStage < count ? m_uCurrentStage : (count ? count - 1 : 0);
    m_pGarage->m_uCurrentCar = m_uCarHash;
}

// The order of these fields fixes the byte offsets that RestoreChunks reads: the stage count at
// 16, the list pointer at 24, the repairs at 48. Pointers take 8 bytes each. New fields must not
// shift the existing ones.
void GameSaveDataChampionship::StoreChunks(KeSaveDataChunkBuilder& builder) const
{
    for (uint32_t i = 0; i < m_stages.size(); ++i)
        m_stages[i]->StoreChunks(builder, k_STAGE_NAME_BASE + i);
    m_total.StoreChunks(builder, k_TOTAL_NAME);
    m_damage.StoreChunks(builder, k_DAMAGE_NAME);
    builder.BeginChunk(k_TYPE_ID, k_TYPE_ID);
    builder.AddCpu4(m_uStarted);
    builder.AddCpu4(m_uRallyHash);
    builder.AddCpu4(m_uCurrentStage);
    builder.AddCpu4(m_uCarHash);
    builder.AddCpu4(uint32_t(m_stages.size()));
    builder.AddCpu4(m_uStandingsPending);
    builder.PointerTo("Stages%x", k_TYPE_ID);
    builder.PointerToChunk(GameSaveDataLeaderboard::k_TYPE_ID, k_TOTAL_NAME);
    builder.PointerToChunk(GameSaveDataDamage::k_TYPE_ID, k_DAMAGE_NAME);
    builder.AddCpu4(m_uRepairsUsed);
    builder.MarkCpu("Stages%x", k_TYPE_ID);
    for (uint32_t i = 0; i < m_stages.size(); ++i)
        builder.PointerToChunk(GameSaveDataChampionshipStage::k_TYPE_ID, k_STAGE_NAME_BASE + i);
    builder.EndChunk();
}

bool GameSaveDataChampionship::RestoreChunks(uint16_t version, GameSaveDataChunk& chunk)
{
    Reset();
    if (!chunk.Require(k_SIZE))
        return false;
    m_uRallyHash = chunk.U32(4);
    const uint32_t storedCount = chunk.U32(16);
    const SaveDataRallyDef* rally =
        GameSaveDataServices::Get().m_tables.GetRallyFromShortNameHash(m_uRallyHash, nullptr);
    // A rally that is gone or now has another number of stages is not an error: the stage records
    // would no longer fit, so only the rally hash is kept and the championship stays empty.
    if (!rally || rally->m_stages.size() != storedCount)
        return true;
    uint32_t list = 0;
    bool listNull = true;
    chunk.Pointer(24, uint64_t(storedCount) * 8, list, listNull);
    GameSaveDataChunk total = chunk.Reference(32, GameSaveDataLeaderboard::k_TYPE_ID);
    GameSaveDataChunk damage = chunk.Reference(40, GameSaveDataDamage::k_TYPE_ID);
    if (!chunk.Failed() && listNull && storedCount)
        chunk.Refuse("stage list missing");
    // After a refusal only the rally hash survives. Everything else returns to the state after
    // Reset, so no half-read championship remains.
    if (chunk.Failed())
    {
        const uint32_t hash = m_uRallyHash;
        Reset();
        m_uRallyHash = hash;
        return false;
    }
    const auto fail = [this]() {
        const uint32_t hash = m_uRallyHash;
        Reset();
        m_uRallyHash = hash;
        return false;
    };
    for (uint32_t i = 0; i < storedCount; ++i)
    {
        std::unique_ptr<GameSaveDataChampionshipStage> record(new GameSaveDataChampionshipStage(*m_pProfiles));
        GameSaveDataChunk stage = chunk.Reference(list + i * 8, GameSaveDataChampionshipStage::k_TYPE_ID);
        if (chunk.Failed())
            return fail();
        // A null reference still adds a blank record, which keeps the list index equal to the
        // stage index.
        if (!stage.IsNull() && !record->RestoreChunks(version, stage))
            return fail();
        m_stages.push_back(std::move(record));
    }
    if (!total.IsNull() && !m_total.RestoreChunk(version, total, 0.0f))
        return fail();
    if (!damage.IsNull() && !m_damage.RestoreChunk(version, damage))
        return fail();
    m_uStarted = chunk.U32(0);
    // Taken as stored without a range check; the methods above compare it with the stage count
    // before they index with it.
    m_uCurrentStage = chunk.U32(8);
    m_uCarHash = chunk.U32(12);
    m_uStandingsPending = chunk.U32(20);
    // Older saves have no such field, so the 0 set by Reset stands.
    if (version >= 29)
        m_uRepairsUsed = chunk.U32(48);
    return true;
}
