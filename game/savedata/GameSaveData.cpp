/*
 * Owns the sections of a player's save, stores and restores them as linked chunks, and answers
 * questions that span several of them. CreateNew has to run before storing, restoring or updating,
 * because those use the sections directly. StoreChunks writes each section and then a main chunk
 * pointing at them; RestoreChunks checks the main chunk and then fills the existing sections in
 * place. The rally queries start from the table in GameSaveDataServices and reach the progress
 * records by name hash, so a table index has to be converted before it can find a record.
 */
#include "game/savedata/GameSaveData.h"

#include "engine/resource/KeSaveDataChunkBuilder.h"
#include "engine/resource/KeSaveDataChunkFile.h"
#include "game/savedata/GameSaveDataChampionship.h"
#include "game/savedata/GameSaveDataChunkReader.h"
#include "game/savedata/GameSaveDataGarage.h"
#include "game/savedata/GameSaveDataOptions.h"
#include "game/savedata/GameSaveDataProfiles.h"
#include "game/savedata/GameSaveDataProgress.h"
#include "game/savedata/GameSaveDataServices.h"

#include <cmath>

GameSaveData::GameSaveData() = default;

GameSaveData::~GameSaveData()
{
    // The progress's and championship's records point into the profile lists and the garage.
    m_pChampionship.reset();
    // Goes second, because the championship was built on the progress and has to be gone first.
    m_pProgress.reset();
    m_pGarage.reset();
    m_pOptions.reset();
    m_pProfiles.reset();
}

void GameSaveData::CreateNew()
{
    // The old records are dropped in the destructor's order, before the profiles and garage they
    // point into are replaced.
    m_pChampionship.reset();
    m_pProgress.reset();
    m_pProfiles.reset(new GameSaveDataProfiles());
    m_pOptions.reset(new GameSaveDataOptions());
    m_pGarage.reset(new GameSaveDataGarage());
    // Receives the whole save while m_pChampionship is still null, so the progress's constructor
    // must not reach for the championship. The profiles, options and garage already exist at this
    // point.
    m_pProgress.reset(new GameSaveDataProgress(*this));
    // Built last, since it takes references to three of the sections made above.
    m_pChampionship.reset(new GameSaveDataChampionship(*m_pProgress, *m_pProfiles, *m_pGarage));
}

GameSaveDataWriteOptions GameSaveData::ms_writeOptions;

void GameSaveData::StoreChunks(KeSaveDataChunkBuilder& builder) const
{
    const uint16_t version = ms_writeOptions.m_uVersion;
    m_pProgress->StoreChunks(builder);
    m_pOptions->StoreChunks(builder);
    m_pGarage->StoreChunks(builder, ms_writeOptions.m_uSetupHeader);
    m_pProfiles->StoreChunks(builder);
    m_pChampionship->StoreChunks(builder);
    builder.BeginChunk(k_MAIN_TYPE_ID, k_MAIN_TYPE_ID);
    // The header takes 2 + 2 + 4 = 8 bytes and six 8-byte pointers follow: progress at 8, options
    // at 16, profiles at 24, a reserved slot at 32, garage at 40 and championship at 48, 56 bytes
    // in all. RestoreChunks reads by these offsets.
    builder.AddCpu2(k_TAG);
    builder.AddCpu2(version);
    builder.AddCpu4(0);
    builder.PointerToChunk(GameSaveDataProgress::k_TYPE_ID, GameSaveDataProgress::k_TYPE_ID);
    builder.PointerToChunk(GameSaveDataOptions::k_TYPE_ID, GameSaveDataOptions::k_TYPE_ID);
    builder.PointerToChunk(GameSaveDataProfiles::k_TYPE_ID, GameSaveDataProfiles::k_TYPE_ID);
    // Holds the slot at offset 32; without it the garage and championship pointers would move 8
    // bytes forward and be misread on load.
    builder.AddCpuNullPointer();  // reserved
    builder.PointerToChunk(GameSaveDataGarage::k_TYPE_ID, GameSaveDataGarage::k_TYPE_ID);
    builder.PointerToChunk(GameSaveDataChampionship::k_TYPE_ID, GameSaveDataChampionship::k_TYPE_ID);
    builder.EndChunk();
}

// Checks only the main chunk's size, tag and version, without a report and without changing the
// save. The section references are not examined, so RestoreChunks can still refuse a file that
// passes here.
uint32_t GameSaveData::GetValidChunks(const KeSaveDataChunkFile& file) const
{
    GameSaveDataChunk main = GameSaveDataChunk::Find(file, k_MAIN_TYPE_ID, k_MAIN_TYPE_ID, nullptr);
    // The size is tested before the header is read, so a short chunk gives 0.
    if (main.IsNull() || main.GetSize() < k_MAIN_SIZE)
        return 0;
    const uint16_t tag = main.U16(0);
    const uint16_t version = main.U16(2);
    return tag == k_TAG && version >= k_OLDEST_VERSION && version <= k_VERSION ? 1u : 0u;
}

uint32_t GameSaveData::RestoreChunks(const KeSaveDataChunkFile& file, GameSaveDataLoadReport* report)
{
    // A reference that named nothing reads as a section the file never held;
    // restoring around it would make the next save drop that section for good.
    if (file.GetUnresolved().m_found)
    {
        if (report)
            report->RefuseFile(file);
        return 0;
    }
    GameSaveDataChunk main = GameSaveDataChunk::Find(file, k_MAIN_TYPE_ID, k_MAIN_TYPE_ID, report);
    if (main.IsNull())
    {
        if (report)
            report->Refuse(k_MAIN_TYPE_ID, k_MAIN_TYPE_ID, "no main chunk");
        return 0;
    }
    if (!main.Require(k_MAIN_SIZE))
        return 0;
    MainChunkHeader header{main.U16(0), main.U16(2)};
    if (header.m_uTag != k_TAG)
    {
        main.Refuse("wrong tag");
        return 0;
    }
    if (header.m_uVersion < k_OLDEST_VERSION || header.m_uVersion > k_VERSION)
    {
        main.Refuse("version outside 12 to 30");
        return 0;
    }
    GameSaveDataChunk progress = main.Reference(8, GameSaveDataProgress::k_TYPE_ID);
    GameSaveDataChunk options = main.Reference(16, GameSaveDataOptions::k_TYPE_ID);
    GameSaveDataChunk profiles = main.Reference(24, GameSaveDataProfiles::k_TYPE_ID);
    GameSaveDataChunk garage = main.Reference(40, GameSaveDataGarage::k_TYPE_ID);
    GameSaveDataChunk championship = main.Reference(48, GameSaveDataChampionship::k_TYPE_ID);
    // One test covers all five references, so a broken one refuses the file before any section has
    // been changed. A reference that is null without a failure means an absent section, which is
    // left as it stands.
    if (main.Failed())
        return 0;
    const uint16_t version = header.m_uVersion;
    // From here a failing section sets the result to 0 but the remaining ones are still read. A 0
    // can therefore mean a partly restored save, whereas the early returns above leave it
    // unchanged.
    uint32_t ok = 1;
    // People first: the records' leaderboard rows and messages resolve to them.
    if (!profiles.IsNull() && !m_pProfiles->RestoreChunks(version, profiles))
        ok = 0;
    // From here on only records change, never the people their rows name.
    struct LoadLookups
    {
        GameSaveDataProfiles& m_profiles;
        explicit LoadLookups(GameSaveDataProfiles& profiles) : m_profiles(profiles) { m_profiles.BeginLoadLookups(); }
        // Ending the lookups in a destructor covers every way out of the function, exceptions
        // included.
        ~LoadLookups() { m_profiles.EndLoadLookups(); }
    } lookups(*m_pProfiles);
    if (!progress.IsNull() && !m_pProgress->RestoreChunks(version, progress))
        ok = 0;
    if (!options.IsNull() && !m_pOptions->RestoreChunks(version, options))
        ok = 0;
    if (!garage.IsNull() && version >= 3 && !m_pGarage->RestoreChunks(version, garage))
        ok = 0;
    // A version 12 file passes the range check, but its championship section is skipped without
    // counting as a failure.
    if (!championship.IsNull() && version >= 13 && !m_pChampionship->RestoreChunks(version, championship))
        ok = 0;
    return ok;
}

void GameSaveData::Update(float dt)
{
    m_pProfiles->Update();
    m_pProgress->Update(dt);
}

GameSaveDataRally* GameSaveData::GetCurrentRallyData()
{
    const auto& rallies = GameSaveDataServices::Get().m_tables.m_rallies;
    // m_uLastRally is an index into the rally table, while the records are found by name hash. An
    // index beyond the table gives null.
    if (m_pProgress->m_uLastRally >= rallies.size())
        return nullptr;
    return m_pProgress->GetRallyData(rallies[m_pProgress->m_uLastRally].GetNameHash());
}

GameSaveDataStage* GameSaveData::GetCurrentStageData()
{
    GameSaveDataRally* rally = GetCurrentRallyData();
    // The rally is tested first because its definition supplies the stage list. The stored index
    // is then turned into a stage id for the lookup.
    if (!rally || m_pProgress->m_uLastStage >= rally->GetDef().m_stages.size())
        return nullptr;
    return rally->GetStageData(rally->GetDef().m_stages[m_pProgress->m_uLastStage].m_uId);
}

// Advances the pair to the following stage, or to the first stage of the following rally after the
// last one. It returns 1 only when that target is unlocked, and on 0 both arguments keep their
// values.
uint32_t GameSaveData::GetNextAvailableRallyStage(uint32_t& ioRally, uint32_t& ioStage)
{
    const GameSaveDataTables& tables = GameSaveDataServices::Get().m_tables;
    if (ioRally >= tables.m_rallies.size())
        return 0;
    const SaveDataRallyDef& def = tables.m_rallies[ioRally];
    // With four stages, ioStage 2 leads to stage 3 here; ioStage 3 gives 4 < 4, which is false,
    // and moves on to the next rally.
    if (ioStage + 1 < def.m_stages.size())
    {
        GameSaveDataRally* rally = m_pProgress->GetRallyData(def.GetNameHash());
        if (!rally || !rally->GetStageUnlocked(def.m_stages[ioStage + 1].m_uId))
            return 0;
        ++ioStage;
        return 1;
    }
    // The following rally is named by hash in the definition, so it need not be the next row of
    // the table.
    GameSaveDataRally* next = m_pProgress->GetRallyDataFromShortNameHash(def.m_uNextRally);
    if (!next || !next->GetIsUnlocked())
        return 0;
    uint32_t index = 0;
    // The caller works with table indices, so the hash has to be turned back into one.
    tables.GetRallyFromShortNameHash(def.m_uNextRally, &index);
    ioRally = index;
    ioStage = 0;
    return 1;
}

// Returns the rally holding the most played stage, with the stage's index, not its id, in
// outStage. Tutorials are skipped. The result is null with outStage 0 when no other rally has a
// stage.
GameSaveDataRally* GameSaveData::GetFavouriteStage(uint32_t& outStage) const
{
    outStage = 0;
    GameSaveDataRally* favourite = nullptr;
    uint32_t favouritePlays = 0;
    bool chosen = false;
    for (const SaveDataRallyDef& def : GameSaveDataServices::Get().m_tables.m_rallies)
    {
        if (def.m_uTutorial)
            continue;
        GameSaveDataRally* rally = m_pProgress->GetRallyData(def.GetNameHash());
        if (!rally)
            continue;
        for (uint32_t i = 0; i < rally->GetStageCount(); ++i)
        {
            const uint32_t plays = rally->GetStage(i)->m_uPlayCount;
            // The first stage met becomes the choice even with no plays, and after that only a
            // strictly higher count replaces it. Counts of 0, 3, 3 pick index 1, so a tie goes to
            // the earlier stage.
            if ((!chosen && i == 0) || (chosen && plays > favouritePlays))
            {
                favourite = rally;
                favouritePlays = plays;
                outStage = i;
                chosen = true;
            }
        }
    }
    return favourite;
}

GameSaveDataRally* GameSaveData::GetFavouriteRally() const
{
    GameSaveDataRally* favourite = nullptr;
    for (const SaveDataRallyDef& def : GameSaveDataServices::Get().m_tables.m_rallies)
    {
        if (def.m_uTutorial)
            continue;
        GameSaveDataRally* rally = m_pProgress->GetRallyData(def.GetNameHash());
        // The first rally outside the tutorials is taken even if never played, and the strict
        // comparison keeps the earlier one on a tie.
        if (rally && (!favourite || rally->GetTotalPlays() > favourite->GetTotalPlays()))
            favourite = rally;
    }
    return favourite;
}

uint32_t GameSaveData::GetNumRalliesPlayedIn() const
{
    uint32_t count = 0;
    for (const SaveDataRallyDef& def : GameSaveDataServices::Get().m_tables.m_rallies)
    {
        const GameSaveDataRally* rally = m_pProgress->GetRallyData(def.GetNameHash());
        // Unlike the favourite queries, this counts a rally only when it is active and has at
        // least one play.
        if (def.m_uActive && !def.m_uTutorial && rally && rally->GetTotalPlays() != 0)
            ++count;
    }
    return count;
}

// Each kind has its own source: the social network's state comes from the services, while iOS
// counts as signed in once the player's own profile carries an iOS id. Google and unknown kinds
// give 0.
uint32_t GameSaveData::GetIsSaveSignedIn(const ProfileIdType& type) const
{
    const uint32_t hash = type.GetHash();
    if (hash == ProfileIdType::FACEBOOK.GetHash())
        return GameSaveDataServices::Get().m_uSocialSupportedAndLoggedIn;
    if (hash == ProfileIdType::GOOGLE.GetHash())
        return 0;
    if (hash == ProfileIdType::IOS.GetHash())
        return m_pProfiles->GetMyProfile().HasIdType(ProfileIdType::IOS) ? 1u : 0u;
    return 0;
}

uint32_t GameSaveData::GetIsAnySaveSignedIn() const
{
    return GetIsSaveSignedIn(ProfileIdType::FACEBOOK) || GetIsSaveSignedIn(*ProfileIdType::PLATFORM) ? 1u : 0u;
}

// Collects the other players on one leaderboard who share the player's time, within a small
// tolerance. On entry an ioTime of 0 means the player's own stored time; on return it may hold the
// group's lowest time.
void GameSaveData::GetLinkedProfiles(std::vector<ProfileId>& out, const ProfileId& player, uint32_t rallyIndex,
                                     uint32_t stageIndex, uint32_t world, float& ioTime,
                                     uint32_t championship) const
{
    // Cleared before the checks, so every early return hands back an empty list.
    out.clear();
    if (!m_pProfiles->GetProfile(player))
        return;
    const auto& rallies = GameSaveDataServices::Get().m_tables.m_rallies;
    if (rallies.empty())
        return;
    // An index outside the table falls back to the first rally, as a bad stage index below falls
    // back to the first stage.
    if (rallyIndex >= rallies.size())
        rallyIndex = 0;
    GameSaveDataRally* rally = m_pProgress->GetRallyData(rallies[rallyIndex].GetNameHash());
    if (!rally)
        return;
    const GameSaveDataLeaderboard* board = nullptr;
    // The championship boards belong to the rally, so stageIndex plays no part in this branch.
    if (championship)
        board = world ? &rally->m_worldRanking : &rally->m_championship;
    else
    {
        if (rally->GetStageCount() == 0)
            return;
        if (stageIndex >= rally->GetStageCount())
            stageIndex = 0;
        GameSaveDataStage* stage = rally->GetStage(stageIndex);
        board = world ? &stage->m_world : &stage->m_friends;
    }
    const GameSaveDataLeaderboard::Entry* entry = board->GetEntry(player, nullptr);
    float t = ioTime;
    if (entry)
    {
        // Settles the time to search for. An ioTime of 0 with a stored 62.5 gives 62.5; 61.0 with
        // a stored 62.5 keeps the lower 61.0; a stored 0 counts as no time and leaves ioTime as it
        // was.
        if (ioTime == 0.0f)
            t = entry->m_fTime;
        else if (entry->m_fTime != 0.0f)
            t = entry->m_fTime < ioTime ? entry->m_fTime : ioTime;
        ioTime = t;
    }
    // No time from either the caller or the board, so there is nothing to match.
    if (t == 0.0f)
        return;
    const uint32_t count = board->GetCount();
    uint32_t first = count, last = count;  // [first, last)
    for (uint32_t i = 0; i < count; ++i)
    {
        // Finds the rows whose key equals t exactly. Everything between the first and last match
        // is taken into the range, so this relies on equal keys being adjacent.
        if (board->GetRow(i).m_fKey == t)
        {
            if (first == count)
                first = i;
            last = i + 1;
        }
    }
    if (first == count)
        last = count;
    float lowest = t;
    // Widens the range towards the front over rows within 0.0001 of t. For times 62.49995, 62.5
    // and 62.50004 with t = 62.5, the exact match is the middle row; the first differs by 0.00005,
    // so it joins and lowest becomes 62.49995.
    while (first > 0 && std::fabs(board->GetRow(first - 1).m_fTime - t) < 0.0001f)
    {
        --first;
        if (board->GetRow(first).m_fTime < lowest)
            lowest = board->GetRow(first).m_fTime;
    }
    // Widens towards the back, measured from lowest instead of t. In the same example 62.50004 is
    // 0.00009 from 62.49995 and still joins; a row at 62.50007 would be 0.00012 away and stop the
    // loop.
    while (last < count && std::fabs(board->GetRow(last).m_fTime - lowest) < 0.0001f)
    {
        if (board->GetRow(last).m_fTime < lowest)
            lowest = board->GetRow(last).m_fTime;
        ++last;
    }
    // Hands the group's lowest time back, so a caller passing 62.5 in that example receives
    // 62.49995.
    if (lowest < ioTime || (!entry && lowest < t))
        ioTime = lowest;
    for (uint32_t i = first; i < last; ++i)
    {
        const GameSaveDataLeaderboard::Entry& row = board->GetRow(i);
        const ProfileId id(ProfileIdType::GetIdType(row.m_uIdTypeHash), row.m_id);
        // The player's own row normally falls inside the range, and a player is not linked to
        // themselves.
        if (id == player)
            continue;
        out.push_back(id);
    }
}
