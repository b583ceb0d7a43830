/*
 * Keeps the player's campaign state and turns it into save chunks and leaderboard scores. The
 * constructor makes a record for each rally of the table, keyed by name hash. Coin and point
 * totals are not stored but summed from those records on request. Scores go out through
 * GetRallyLeaderboardScoresForSync, and SetScoreUploadedToServerFlag then marks a stage as sent.
 * StoreChunks writes the records below this one first and then a fixed 120-byte block, which
 * RestoreChunks reads back by byte offset, so the two must change together.
 */
#include "game/savedata/GameSaveDataProgress.h"

#include "engine/resource/KeSaveDataChunkBuilder.h"
#include "game/savedata/EncodedScore.h"
#include "game/savedata/GameSaveData.h"
#include "game/savedata/GameSaveDataAchievements.h"
#include "game/savedata/GameSaveDataChunkReader.h"
#include "game/savedata/GameSaveDataMessages.h"
#include "game/savedata/GameSaveDataStats.h"
#include "game/savedata/GameSaveDataServices.h"

#include "engine/core/KeNameHash.h"

#include <cstdio>
#include <cstring>

namespace
{
// Scores travel as integers, so a time is sent as its raw bits: 1.0f becomes 0x3F800000. Copying
// the bytes avoids reading a float through an integer pointer, which the language does not define.
uint32_t FloatBits(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

// Reads a map without adding to it, which operator[] would do and a const method could not. An
// absent key reads as 0, so a kind that was never recorded looks like one with no time or no force
// flag.
template <class M>
typename M::mapped_type Lookup(const M& map, uint32_t key)
{
    auto it = map.find(key);
    return it == map.end() ? typename M::mapped_type(0) : it->second;
}
}  // namespace

// The rally records use root's profiles while they are being made, so root must have its profiles
// before it makes this object. The rally table must be loaded by then too, and must stay in place
// afterwards, because a record keeps a pointer to its table entry.
GameSaveDataProgress::GameSaveDataProgress(GameSaveData& root)
    : m_uLastRally(0),
      m_uLastStage(0),
      m_uLastDifficulty(0),
      m_uLastGameType(0),
      m_uFlags(k_NEW_FLAGS),
      m_uReservedTime(GameSaveDataServices::Get().GetTimeNow() - 7200),
      m_pStats(new GameSaveDataStats(root)),
      m_pAchievements(new GameSaveDataAchievements(*this)),
      m_pMessages(new GameSaveDataMessages(root))
{
    // A time of 0 means no exchange with that service yet;
    // GetHasAccessedProfileTypeLeaderboardOnce relies on it.
    m_lastUploadTimes[ProfileIdType::FACEBOOK.GetHash()] = 0;
    m_lastUploadTimes[ProfileIdType::PLATFORM->GetHash()] = 0;
    m_lastDownloadTimes[ProfileIdType::FACEBOOK.GetHash()] = 0;
    m_lastDownloadTimes[ProfileIdType::PLATFORM->GetHash()] = 0;
    // The map is complete before any record asks for its neighbours.
    for (const SaveDataRallyDef& rally : GameSaveDataServices::Get().m_tables.m_rallies)
        m_rallies[rally.GetNameHash()].reset();
    // While this pass runs, rallies not reached yet are in the map with a null record.
    // GetRallyDataFromShortNameHash therefore tests the pointer, and GetRallyData can return null
    // for a rally that is in the table.
    for (const SaveDataRallyDef& rally : GameSaveDataServices::Get().m_tables.m_rallies)
        m_rallies[rally.GetNameHash()].reset(new GameSaveDataRally(rally, root));
}

// Defined here and not in the header, where the statistics, achievements and messages are only
// declared: unique_ptr needs the full type to delete them.
GameSaveDataProgress::~GameSaveDataProgress() = default;

void GameSaveDataProgress::Update(float dt)
{
    m_fuel.Update(dt);
    m_pStats->IncValue(GameSaveDataStats::STAT_PLAY_TIME, dt);
    m_pAchievements->Update(dt);
}

GameSaveDataRally* GameSaveDataProgress::GetRallyData(uint32_t nameHash) const
{
    auto it = m_rallies.find(nameHash);
    return it == m_rallies.end() ? nullptr : it->second.get();
}

// The map is keyed by the full name hash, so a short name has to be searched for record by record.
// Null when no rally has it.
GameSaveDataRally* GameSaveDataProgress::GetRallyDataFromShortNameHash(uint32_t hash) const
{
    for (const auto& entry : m_rallies)
    {
        if (entry.second && entry.second->GetDef().GetShortNameHash() == hash)
            return entry.second.get();
    }
    return nullptr;
}

// This sum and the three below do not test for null records, so they may run only after the
// constructor has filled the map.
uint32_t GameSaveDataProgress::GetNumCoins() const
{
    uint32_t coins = 0;
    for (const auto& entry : m_rallies)
        coins += entry.second->GetNumCoins();
    return coins;
}

uint32_t GameSaveDataProgress::GetAvailableCoins() const
{
    uint32_t coins = 0;
    for (const auto& entry : m_rallies)
        coins += entry.second->GetTotalCoinsAvail();
    return coins;
}

// The most that can be won: 3 points for each championship rally, so 5 such rallies give 15. The
// optional outCount receives the number of rallies.
uint32_t GameSaveDataProgress::GetAvailableChampionshipPoints(uint32_t* outCount) const
{
    uint32_t count = 0;
    for (const auto& entry : m_rallies)
        count += entry.second->GetDef().GetIsChampionshipRally() ? 1 : 0;
    if (outCount)
        *outCount = count;
    return 3 * count;
}

// Positions count from 0, so 0, 1 and 2 earn 3, 2 and 1 points. A rally without a result holds
// 0xFFFFFFFF and earns nothing. Here outCount is the number of rallies that earned points, not of
// all championship rallies.
uint32_t GameSaveDataProgress::GetNumChampionshipPoints(uint32_t* outCount) const
{
    uint32_t points = 0, count = 0;
    for (const auto& entry : m_rallies)
    {
        if (!entry.second->GetDef().GetIsChampionshipRally())
            continue;
        const uint32_t position = entry.second->m_uBestChampionshipPosition;
        if (position <= 2)
        {
            points += 3 - position;
            ++count;
        }
    }
    if (outCount)
        *outCount = count;
    return points;
}

void GameSaveDataProgress::UpdateTotalLeaderboards()
{
    for (auto& entry : m_rallies)
        entry.second->UpdateLeaderboard();
}

// An index past the table falls back to rally 0. The last stage is kept if the new rally also has
// that index: stage 4 survives a move to a rally of 6 stages but becomes 0 in one of 3.
void GameSaveDataProgress::SetLastRally(uint32_t rally)
{
    const auto& rallies = GameSaveDataServices::Get().m_tables.m_rallies;
    if (rally >= rallies.size())
        rally = 0;
    m_uLastRally = rally;
    // The empty test comes first because with an empty table even index 0 cannot be read.
    if (rallies.empty() || m_uLastStage >= rallies[rally].m_stages.size())
        m_uLastStage = 0;
}

// The value is stored, saved and shown in the UI, but GetLastDifficulty does not return it.
void GameSaveDataProgress::SetLastDifficulty(uint32_t difficulty)
{
    m_uLastDifficulty = difficulty;
    GameSaveDataServices::Get().SetUIValueIfPresent(k_UI_DIFFICULTY, float(difficulty));
}

uint32_t GameSaveDataProgress::GetLastDifficulty() const
{
    // This product plays at one difficulty.
    return 3;
}

void GameSaveDataProgress::HasDownloadedSomeDataForOurProfile()
{
    // Clears bits 7 to 11 and then sets bit 11, leaving the others alone. The flags of a new save,
    // 0x84, become 0x804.
    m_uFlags = (m_uFlags & ~0xF80u) | 0x800u;
}

uint32_t GameSaveDataProgress::GetForceReUploadScores(const ProfileIdType& kind) const
{
    return Lookup(m_forceReUpload, kind.GetHash());
}

void GameSaveDataProgress::SetForceReUploadScores(const ProfileIdType& kind, uint32_t force)
{
    m_forceReUpload[kind.GetHash()] = force;
}

uint64_t GameSaveDataProgress::GetLastLeaderboardScoreGetTime(const ProfileIdType& kind) const
{
    return Lookup(m_lastDownloadTimes, kind.GetHash());
}

uint64_t GameSaveDataProgress::GetLastLeaderboardScoreSetTime(const ProfileIdType& kind) const
{
    return Lookup(m_lastUploadTimes, kind.GetHash());
}

uint32_t GameSaveDataProgress::GetHasAccessedProfileTypeLeaderboardOnce(const ProfileIdType& kind) const
{
    return GetLastLeaderboardScoreGetTime(kind) != 0 ? 1u : 0u;
}

// Marks one stage as sent for this kind alone; the flag of the other kind stays as it is. The
// index counts from 0 in the table's stage order and is turned into the stage's id, by which the
// record is found. An unknown rally or stage is ignored.
void GameSaveDataProgress::SetScoreUploadedToServerFlag(const ProfileIdType& kind, uint32_t shortNameHash,
                                                        uint32_t stageIndex)
{
    GameSaveDataRally* rally = GetRallyDataFromShortNameHash(shortNameHash);
    if (!rally || stageIndex >= rally->GetDef().m_stages.size())
        return;
    if (GameSaveDataStage* stage = rally->GetStageData(rally->GetDef().m_stages[stageIndex].m_uId))
        stage->SetUploadedFlag(kind.GetHash(), 1);
}

// Appends two scores for each result that is due: the time as float bits (type 0) and a packed
// value (type 1). For a rally with short name "abc" the championship gives "abc_rc" and
// "abc_rc_p", and the first stage "abc1" and "abc1_c". The force flag of the kind resends results
// already marked as sent.
void GameSaveDataProgress::GetRallyLeaderboardScoresForSync(const ProfileIdType& kind,
                                                            std::vector<LeaderboardScore>& ioScores) const
{
    const uint32_t force = GetForceReUploadScores(kind);
    char name[256];
    for (const auto& entry : m_rallies)
    {
        const GameSaveDataRally& rally = *entry.second;
        const char* s = rally.GetDef().m_shortName.c_str();
        if (rally.GetShouldSync(kind, force))
        {
            LeaderboardScore time;
            std::snprintf(name, sizeof(name), "%s_rc", s);
            time.m_id.m_name = name;
            time.m_id.m_uType = 0;
            time.m_uValue = FloatBits(rally.m_fBestChampionshipTime);
            ioScores.push_back(time);
            LeaderboardScore packed;
            std::snprintf(name, sizeof(name), "%s_rc_p", s);
            packed.m_id.m_name = name;
            packed.m_id.m_uType = 1;
            packed.m_uValue = EncodedScores::k_CHAMP_DATA_SCORE.Encode(rally.m_uBestChampionshipPosition,
                                                                       rally.m_uChampionshipCar);
            ioScores.push_back(packed);
        }
        for (uint32_t i = 0; i < rally.GetStageCount(); ++i)
        {
            const GameSaveDataStage& stage = *rally.GetStage(i);
            // A stage goes out only if it is unlocked, its rally is online and it is due. The
            // championship scores above do not depend on the online setting.
            if (!rally.GetStageUnlocked(stage.GetDef().m_uId) || !rally.GetDef().m_uOnline ||
                !stage.GetShouldSync(kind, force))
                continue;
            LeaderboardScore time;
            std::snprintf(name, sizeof(name), "%s%u", s, i + 1);
            time.m_id.m_name = name;
            time.m_id.m_uType = 0;
            time.m_uValue = FloatBits(stage.m_fBestTime);
            GetStageGhostDataForSending(&stage, time.m_attachment);
            ioScores.push_back(time);
            LeaderboardScore packed;
            std::snprintf(name, sizeof(name), "%s%u_c", s, i + 1);
            packed.m_id.m_name = name;
            packed.m_id.m_uType = 1;
            packed.m_uValue = EncodedScores::k_STAGE_DATA_SCORE.Encode(stage.m_uCoins, stage.m_uCarIndex);
            ioScores.push_back(packed);
        }
    }
}

void GameSaveDataProgress::GetStageGhostDataForSending(const GameSaveDataStage* stage,
                                                       std::vector<uint8_t>& ioBytes) const
{
    if (!stage || !stage->GetDef().GetGhostAllowed())
        return;
    GameSaveDataGhost ghost;
    stage->CopyOurGhostData(ghost);
    // The ghost must come from the very run being reported, so its time has to equal the best time
    // exactly. With a best of 61.5 and a ghost of 62.0 nothing is appended, and the score goes out
    // without an attachment.
    if (ghost.m_fTimes[0] != 0.0f && ghost.m_fTimes[0] == stage->m_fBestTime)
        ghost.BuildAttachment(ioBytes);
}

void GameSaveDataProgress::StoreChunks(KeSaveDataChunkBuilder& builder) const
{
    // One counter runs through all rallies, so the stage and leaderboard chunks named from it do
    // not clash between rallies.
    uint32_t nextName = 1;
    for (const auto& entry : m_rallies)
        entry.second->StoreChunks(builder, nextName);
    m_fuel.StoreChunks(builder);
    m_pStats->StoreChunks(builder);
    m_pAchievements->StoreChunks(builder);
    m_pMessages->StoreChunks(builder);

    const uint32_t facebook = ProfileIdType::FACEBOOK.GetHash();
    const uint32_t platform = ProfileIdType::PLATFORM->GetHash();
    builder.BeginChunk(k_TYPE_ID, k_TYPE_ID);
    builder.AddCpu8(Lookup(m_lastUploadTimes, facebook));
    builder.AddCpu8(Lookup(m_lastDownloadTimes, facebook));
    builder.AddCpu4(m_uLastRally);
    builder.AddCpu4(m_uLastStage);
    builder.AddCpu4(m_uLastDifficulty);
    builder.AddCpu4(m_uFlags);
    builder.AddCpu4(uint32_t(m_rallies.size()));
    // Fills bytes 36 to 39, so that the rally list pointer lies at offset 40, where RestoreChunks
    // looks for it.
    builder.AddCpu4(0);
    builder.PointerTo("rallies");
    builder.PointerToChunk(GameSaveDataStats::k_TYPE_ID, GameSaveDataStats::k_TYPE_ID);
    builder.PointerToChunk(GameSaveDataFuel::k_TYPE_ID, GameSaveDataFuel::k_TYPE_ID);
    builder.PointerToChunk(GameSaveDataAchievements::k_TYPE_ID, GameSaveDataAchievements::k_TYPE_ID);
    builder.PointerToChunk(GameSaveDataMessages::k_TYPE_ID, GameSaveDataMessages::k_TYPE_ID);
    builder.AddCpu8(m_uReservedTime);
    builder.AddCpu8(Lookup(m_lastUploadTimes, platform));
    builder.AddCpu8(Lookup(m_lastDownloadTimes, platform));
    builder.AddCpu4(Lookup(m_forceReUpload, facebook));
    builder.AddCpu4(Lookup(m_forceReUpload, platform));
    builder.AddCpu4(m_uLastGameType);
    builder.AddCpu4(0);
    builder.MarkCpu("rallies");
    // The map key is the name hash under which the rally stored its own chunk, so these references
    // find it.
    for (const auto& entry : m_rallies)
        builder.PointerToChunk(GameSaveDataRally::k_TYPE_ID, entry.first);
    builder.EndChunk();
}

bool GameSaveDataProgress::RestoreChunks(uint16_t version, GameSaveDataChunk& chunk)
{
    if (!chunk.Require(k_SIZE))
        return false;
    const uint32_t count = chunk.U32(32);
    uint32_t list = 0;
    bool isNull = true;
    // The size is computed in 64 bits: a damaged count of 0x20000000 times 8 would wrap to 0 in 32
    // bits and pass as an empty list.
    if (!chunk.Pointer(40, uint64_t(count) * 8, list, isNull))
        return false;
    if (isNull && count)
    {
        chunk.Refuse("rally list missing");
        return false;
    }
    // All four references are resolved before any member is written, so a bad one here leaves the
    // progress as it was.
    GameSaveDataChunk stats = chunk.Reference(48, GameSaveDataStats::k_TYPE_ID);
    GameSaveDataChunk fuel = chunk.Reference(56, GameSaveDataFuel::k_TYPE_ID);
    GameSaveDataChunk achievements = chunk.Reference(64, GameSaveDataAchievements::k_TYPE_ID);
    GameSaveDataChunk messages = chunk.Reference(72, GameSaveDataMessages::k_TYPE_ID);
    if (chunk.Failed())
        return false;

    const uint32_t facebook = ProfileIdType::FACEBOOK.GetHash();
    const uint32_t platform = ProfileIdType::PLATFORM->GetHash();
    m_lastUploadTimes[facebook] = chunk.U64(0);
    m_lastDownloadTimes[facebook] = chunk.U64(8);
    const auto& rallies = GameSaveDataServices::Get().m_tables.m_rallies;
    m_uLastRally = chunk.U32(16);
    // The table may have fewer rallies or stages than when the save was written, so both indices
    // are checked as in SetLastRally.
    if (m_uLastRally >= rallies.size())
        m_uLastRally = 0;
    m_uLastStage = chunk.U32(20);
    if (rallies.empty() || m_uLastStage >= rallies[m_uLastRally].m_stages.size())
        m_uLastStage = 0;
    // Goes through the setter so that the UI value follows the loaded one.
    SetLastDifficulty(chunk.U32(24));
    m_uFlags = chunk.U32(28);

    bool ok = true;
    for (uint32_t i = 0; i < count; ++i)
    {
        // A bad reference ends the load at once, with the rallies before it already taken. A rally
        // that is merely refused is noted in ok, and the loop goes on.
        GameSaveDataChunk rallyChunk = chunk.Reference(list + i * 8, GameSaveDataRally::k_TYPE_ID);
        if (chunk.Failed())
            return false;
        if (rallyChunk.IsNull())
            continue;
        if (!rallyChunk.Require(4))
        {
            ok = false;
            continue;
        }
        // The record is found by the hash in the chunk's first four bytes, not by list position,
        // so the table's order may change. A rally no longer in the table is skipped and does not
        // count as refused.
        GameSaveDataRally* rally = GetRallyData(rallyChunk.U32(0));
        if (rally && !rally->RestoreChunk(version, rallyChunk))
            ok = false;
    }
    if (!fuel.IsNull() && !m_fuel.RestoreChunks(fuel))
        ok = false;
    if (!stats.IsNull() && !m_pStats->RestoreChunks(stats))
        ok = false;
    if (!achievements.IsNull() && !m_pAchievements->RestoreChunks(achievements))
        ok = false;
    if (!messages.IsNull() && !m_pMessages->RestoreChunks(version, messages))
        ok = false;
    m_uReservedTime = chunk.U64(80);
    m_lastUploadTimes[platform] = chunk.U64(88);
    m_lastDownloadTimes[platform] = chunk.U64(96);
    m_forceReUpload[facebook] = chunk.U32(104);
    m_forceReUpload[platform] = chunk.U32(108);
    // Earlier saves do not set the game type; it keeps the value it had before the load.
    if (version >= 13)
        m_uLastGameType = chunk.U32(112);
    // Marks this chunk as refused too, although whatever read well has been kept.
    if (!ok)
        chunk.Refuse("a record below it was refused");
    return ok;
}
