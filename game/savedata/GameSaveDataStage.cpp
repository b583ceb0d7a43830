/*
 * Merges finished runs and server results into one stage's record and moves that record to and
 * from its save chunk. PostTime and SetBestTimeFromServer both keep the better time and the higher
 * coin count separately, then rewrite our friends row from the two packed together. Differences
 * clear the upload flags, which GetShouldSync reads to decide what still has to be sent. A best
 * time of 0 stands for no time yet, so comparisons treat it as a special case. StoreChunks and
 * RestoreChunk share one fixed 96-byte layout, and their field order and offsets must change
 * together.
 */
#include "game/savedata/GameSaveDataStage.h"

#include "engine/resource/KeSaveDataChunkBuilder.h"
#include "game/flow/GameParams.h"
#include "game/savedata/GameSaveData.h"
#include "game/savedata/GameSaveDataChunkReader.h"
#include "game/savedata/GameSaveDataGarage.h"
#include "game/savedata/GameSaveDataProfiles.h"
#include "game/savedata/GameSaveDataProgress.h"
#include "game/savedata/GameSaveDataTables.h"

#include <cmath>
#include <cstring>
#include <utility>

// Both stage and root are kept as pointers, so they must outlive the record. The root's profiles
// must already exist, because the two leaderboards are built from them.
GameSaveDataStage::GameSaveDataStage(const SaveDataStageDef& stage, GameSaveData& root)
    : m_uCoins(0),
      m_fBestTime(0.0f),
      m_uPlayCount(0),
      m_friends(*root.GetProfiles()),
      m_world(*root.GetProfiles()),
      m_uWorldTime(0),
      m_uCarIndex(0),
      m_pStage(&stage),
      m_pRoot(&root)
{
    // Our row without a time, flagged as its rally's totals leave an untimed
    // row (GameSaveDataRally::UpdateLeaderboard), so a new rally need not
    // make every stage's row twice.
    const Profile& me = root.GetProfiles()->GetMyProfile();
    m_friends.UpdateEntry(me.GetIdType()->GetHash(), me, 0.0f, 0, 0, 0);
    // With no time there is nothing to send, so both kinds start as uploaded.
    SetBothUploadedFlags(1);
}

// One mutex serves the ghosts of every stage. Being recursive, it lets a thread that already holds
// it call the ghost methods here without deadlocking.
std::recursive_mutex& GameSaveDataStage::GetGhostMutex()
{
    static std::recursive_mutex g_GhostMutex;
    return g_GhostMutex;
}

// Takes the lower of 91.5% of the reference time and the reference minus 10 seconds, the reference
// being the difficulty 3 time multiplied by the laps (0 laps counts as 1). For a reference of 60
// the candidates are 54.9 and 50, giving 50; for 200 they are 183 and 190, giving 183. The fixed
// margin decides below roughly 118 seconds, the percentage above. A reference under 10 gives a
// negative bound, which a time of 0 passes.
float GameSaveDataStage::GetTimeValidityBound(const SaveDataStageDef& stage)
{
    const float laps = float(stage.m_uLaps ? stage.m_uLaps : 1);
    const float reference = stage.GetTimeFromDifficulty(3, 1.0f, 0) * laps;
    const float a = reference - 0.085f * reference;
    const float b = reference - 10.0f;
    return a < b ? a : b;
}

bool GameSaveDataStage::GetIsTimeValid(const SaveDataStageDef& stage, float time)
{
    return time >= GetTimeValidityBound(stage);
}

void GameSaveDataStage::SetBothUploadedFlags(uint32_t flag)
{
    m_uploaded[ProfileIdType::FACEBOOK.GetHash()] = flag;
    m_uploaded[ProfileIdType::PLATFORM->GetHash()] = flag;
}

// A kind without a stored flag reads as uploaded, so nothing is reported as waiting for it.
uint32_t GameSaveDataStage::GetUploadedFlag(uint32_t typeHash) const
{
    return m_uploaded.Get(typeHash, 1);
}

// Builds our row from the current best time, coins and car, so callers must set those three first.
void GameSaveDataStage::UpdateLocalFriendsEntry(uint32_t typeHash, bool keepIfSame)
{
    const Profile& me = m_pRoot->GetProfiles()->GetMyProfile();
    const float packed = GameParams::TimeAddCoins(m_fBestTime, m_uCoins);
    if (keepIfSame)
    {
        // A load rebuilds the row it has just read: leave an identical row where
        // it stands, so the saved order among equal times survives.
        const GameSaveDataLeaderboard::Entry* row = m_friends.GetEntry(ProfileId::ZERO, nullptr);
        // The packed time is compared bit for bit, so only exactly the same stored value counts as
        // identical.
        if (row && std::memcmp(&row->m_fPackedTime, &packed, 4) == 0 && row->m_uFlag == 1 &&
            row->m_uUpdateTime == 0 && row->m_uCarIndex == m_uCarIndex)
            return;
    }
    m_friends.UpdateEntry(typeHash, me, packed, 0, 1, m_uCarIndex);
}

// Earns difficulty + 1 coins when the target is met: difficulty 2 with a target of 90 seconds
// gives 3 coins for 88 seconds and 0 for 91. Type 8 stages compare finishing position instead of
// time. Time and coins improve independently, so a slower run on a harder difficulty can raise the
// coins while the best time and its car stay.
uint32_t GameSaveDataStage::PostTime(float time, uint32_t difficulty, uint32_t position, uint32_t carIndex)
{
    uint32_t coins = 0;
    if (m_pStage->m_eGameType == 8)
    {
        const uint32_t target = m_pStage->GetPosFromDifficulty(difficulty);
        coins = difficulty <= 3 && position <= target ? difficulty + 1 : 0;
    }
    else
    {
        const float scale = m_pRoot->GetGarage()->GetDifficultyScaleFromCurrCar();
        const float target = m_pStage->GetTimeFromDifficulty(difficulty, scale, 1);
        // Without a positive target time there is nothing to beat, so finishing is enough to earn
        // the coins.
        if (target <= 0.0f)
            coins = difficulty == 3 ? 4 : (difficulty == 2 ? 3 : 2);
        else
            coins = difficulty <= 3 && time <= target ? difficulty + 1 : 0;
    }
    // An equal time is not a new best, so the earlier run keeps its car index.
    const bool newBest = m_fBestTime > time || m_fBestTime == 0.0f;
    if (!newBest && coins <= m_uCoins)
        return 0;
    if (newBest)
    {
        m_fBestTime = time;
        m_uCarIndex = carIndex;
    }
    if (coins > m_uCoins)
        m_uCoins = coins;
    SetBothUploadedFlags(0);
    UpdateLocalFriendsEntry(m_pRoot->GetProfiles()->GetMyProfile().GetIdType()->GetHash(), false);
    // Runs last, when the time, coins, car and friends row already agree with each other.
    m_pRoot->GetProgress()->UpdateTotalLeaderboards();
    return 1;
}

// Merges the server's record into ours field by field. With 80 seconds and 2 coins here against 75
// seconds and 1 coin there, we end up with 75 seconds and 2 coins, both kinds are marked for
// upload and the result is 1.
uint32_t GameSaveDataStage::SetBestTimeFromServer(const ProfileId& id, float packedTime, uint32_t carIndex)
{
    const float serverTime = GameParams::TimeGetActualTime(packedTime);
    const uint32_t serverCoins = GameParams::TimeGetCoins(packedTime);
    // An impossible server time is not merged at all; clearing the flags makes our own record due
    // for upload instead.
    if (serverTime < GetTimeValidityBound(*m_pStage))
    {
        SetBothUploadedFlags(0);
        return 1;
    }
    const float ours = GameParams::TimeAddCoins(m_fBestTime, m_uCoins);
    // Must be worked out before the merge below overwrites our time and coins. A server record
    // without a time can differ only by its coins.
    const bool differs = (serverTime > 0.0f && ours != packedTime) || serverCoins != m_uCoins;
    bool coinsRaised = false;
    bool timeImproved = false;
    if (serverCoins > m_uCoins)
    {
        m_uCoins = serverCoins;
        coinsRaised = true;
    }
    if (serverTime > 0.0f && (serverTime < m_fBestTime || m_fBestTime == 0.0f))
    {
        m_uCarIndex = carIndex;
        m_fBestTime = serverTime;
        std::lock_guard<std::recursive_mutex> lock(GetGhostMutex());
        // Our ghost shows the earlier, slower run, which no longer belongs to the new best time.
        m_ourGhost.Reset();
        timeImproved = true;
    }
    m_friends.UpdateEntry(id.m_pType->GetHash(), m_pRoot->GetProfiles()->GetMyProfile(),
                          GameParams::TimeAddCoins(m_fBestTime, m_uCoins), 0, 1, m_uCarIndex);
    if (coinsRaised && timeImproved)
        m_uploaded[id.m_pType->GetHash()] = 1;
    if (differs)
    {
        SetBothUploadedFlags(0);
        return 1;
    }
    return 0;
}

// Force skips only the uploaded check: a kind with no stored flag, or a stage without a time, is
// still not synced.
bool GameSaveDataStage::GetShouldSync(const ProfileIdType& type, uint32_t force) const
{
    const GameSaveDataUploadFlags::Flag* flag = m_uploaded.Find(type.GetHash());
    return flag && m_fBestTime > 0.0f && (force || flag->second == 0);
}

float GameSaveDataStage::GetOwnGhostTime() const
{
    std::lock_guard<std::recursive_mutex> lock(GetGhostMutex());
    return m_ourGhost.m_fTimes[0];
}

void GameSaveDataStage::StoreOurGhostIfBetter(const std::vector<GhostFrame>& frames, uint32_t carHash,
                                              const float times[4], const VehicleSetup& setup)
{
    std::lock_guard<std::recursive_mutex> lock(GetGhostMutex());
    // A held ghost stays only if it has frames and a non-zero time no slower than the new one. At
    // 70.0 held, another 70.0 is dropped and 69.5 replaces it.
    if (!m_ourGhost.m_frames.empty() && m_ourGhost.m_fTimes[0] != 0.0f && m_ourGhost.m_fTimes[0] <= times[0])
        return;
    m_ourGhost.StoreData(frames, carHash, times, setup);
}

void GameSaveDataStage::SetOurGhostUploaded()
{
    std::lock_guard<std::recursive_mutex> lock(GetGhostMutex());
    m_ourGhost.m_uUploaded = 1;
}

void GameSaveDataStage::CopyOurGhostData(GameSaveDataGhost& out) const
{
    std::lock_guard<std::recursive_mutex> lock(GetGhostMutex());
    out.CopyFrom(m_ourGhost);
}

// An empty outOwner tells the caller that the copy is our own ghost.
void GameSaveDataStage::CopyUsedGhostData(GameSaveDataGhost& out, ProfileId& outOwner) const
{
    std::lock_guard<std::recursive_mutex> lock(GetGhostMutex());
    // Written as a negated comparison so that a NaN time also falls back to our ghost.
    if (m_shownOwner == ProfileId::ZERO || !(m_downloadedGhost.m_fTimes[0] > 0.0f))
    {
        outOwner = ProfileId();
        out.CopyFrom(m_ourGhost);
        return;
    }
    outOwner = m_downloadedOwner;
    out.CopyFrom(m_downloadedGhost);
}

void GameSaveDataStage::SetDownloadedGhost(const ProfileId& id, const GameSaveDataGhost& ghost)
{
    std::lock_guard<std::recursive_mutex> lock(GetGhostMutex());
    m_downloadedOwner = id;
    m_shownOwner = id;
    m_downloadedGhost.CopyFrom(ghost);
}

// Only the ids are cleared. The downloaded frames remain, but CopyUsedGhostData gives our ghost
// while the shown owner is empty.
void GameSaveDataStage::ClearDownloadedGhostId()
{
    m_downloadedOwner = ProfileId();
    SetShowGhostToOurs();
}

// An empty shown owner means our ghost is showing, so the id is then matched against those of our
// own profile.
bool GameSaveDataStage::GetCurrentGhostBelongsToProfileID(const ProfileId& id) const
{
    if (m_shownOwner == ProfileId::ZERO)
        return m_pRoot->GetProfiles()->GetMyProfile().HasId(id);
    return m_shownOwner == id;
}

// Goes by ids alone and does not check whether either ghost holds frames.
bool GameSaveDataStage::GetHasGhostWithProfile(const ProfileId& id) const
{
    if (m_downloadedOwner == id)
        return true;
    return m_pRoot->GetProfiles()->GetMyProfile().HasId(id);
}

// The stage and its friends leaderboard can share a name because their chunk types differ. The
// other three names are taken from ioNextName up front, so the caller's counter advances by
// exactly three.
void GameSaveDataStage::StoreChunks(KeSaveDataChunkBuilder& builder, uint32_t name, uint32_t& ioNextName) const
{
    std::lock_guard<std::recursive_mutex> lock(GetGhostMutex());
    const uint32_t worldName = ioNextName++;
    const uint32_t ourGhostName = ioNextName++;
    const uint32_t downloadedName = ioNextName++;
    m_friends.StoreChunks(builder, name);
    m_world.StoreChunks(builder, worldName);
    m_ourGhost.StoreChunks(builder, ourGhostName, GameSaveData::ms_writeOptions.m_uGhostFormat);
    m_downloadedGhost.StoreChunks(builder, downloadedName, GameSaveData::ms_writeOptions.m_uGhostFormat);

    builder.BeginChunk(k_TYPE_ID, name);
    // Each pointer takes 8 bytes, which puts the stage id at offset 24, where GetStoredStageId and
    // RestoreChunk read it.
    builder.PointerTo("downloaded");
    builder.PointerTo("shown");
    builder.PointerToChunk(GameSaveDataLeaderboard::k_TYPE_ID, name);
    builder.AddCpu4(m_pStage->m_uId);
    builder.AddCpu4(m_uCoins);
    uint32_t bits;
    std::memcpy(&bits, &m_fBestTime, 4);
    builder.AddCpu4(bits);
    builder.AddCpu4(m_uPlayCount);
    builder.AddCpu4(GetUploadedFlag(ProfileIdType::FACEBOOK.GetHash()));
    builder.AddCpu4(m_uCarIndex);
    builder.PointerToChunk(GameSaveDataGhost::k_TYPE_ID, ourGhostName);
    builder.PointerToChunk(GameSaveDataGhost::k_TYPE_ID, downloadedName);
    builder.AddCpu4(m_downloadedOwner.m_pType->GetHash());
    builder.AddCpu4(m_shownOwner.m_pType->GetHash());
    builder.AddCpu4(GetUploadedFlag(ProfileIdType::PLATFORM->GetHash()));
    // Fills offset 76 so that the 8-byte world time starts at 80.
    builder.AddCpu4(0);
    builder.AddCpu8(m_uWorldTime);
    builder.PointerToChunk(GameSaveDataLeaderboard::k_TYPE_ID, worldName);
    // The owner texts follow the 96 fixed bytes, each ended by a zero byte.
    builder.MarkCpu("downloaded");
    if (m_downloadedOwner.m_id.GetLength())
        builder.AddCpuRawBytes(m_downloadedOwner.m_id.GetText(), m_downloadedOwner.m_id.GetLength());
    builder.AddCpu1(0);
    builder.MarkCpu("shown");
    if (m_shownOwner.m_id.GetLength())
        builder.AddCpuRawBytes(m_shownOwner.m_id.GetText(), m_shownOwner.m_id.GetLength());
    builder.AddCpu1(0);
    builder.EndChunk();
}

uint32_t GameSaveDataStage::GetStoredStageId(GameSaveDataChunk& chunk)
{
    if (!chunk.Require(k_SIZE))
        return 0;
    return chunk.U32(24);
}

namespace
{
ProfileId OwnerFrom(const KeStringT<char>& text, uint32_t typeHash)
{
    // The text "0" stands for no owner, whatever kind hash is stored with it.
    if (text == "0")
        return ProfileId();
    return ProfileId(ProfileIdType::GetIdType(typeHash), text);
}
}  // namespace

// Reads the child chunks into temporaries first, then the plain fields, and finally moves the
// temporaries in. A null reference is not an error: that board or ghost keeps its present
// contents.
bool GameSaveDataStage::RestoreChunk(uint16_t version, GameSaveDataChunk& chunk)
{
    std::lock_guard<std::recursive_mutex> lock(GetGhostMutex());
    if (!chunk.Require(k_SIZE))
        return false;
    // Everything is checked before anything changes: a refused part keeps the
    // whole record at what it was.
    // Views of the file's texts: an owner copies the text it keeps, and most
    // owners are "0", which keeps none.
    KeStringT<char> downloadedText, shownText;
    chunk.TextView(0, downloadedText);
    chunk.TextView(8, shownText);
    GameSaveDataChunk friendsChunk = chunk.Reference(16, GameSaveDataLeaderboard::k_TYPE_ID);
    GameSaveDataChunk worldChunk = chunk.Reference(88, GameSaveDataLeaderboard::k_TYPE_ID);
    GameSaveDataChunk ourChunk = chunk.Reference(48, GameSaveDataGhost::k_TYPE_ID);
    GameSaveDataChunk downloadedChunk = chunk.Reference(56, GameSaveDataGhost::k_TYPE_ID);
    if (chunk.Failed())
        return false;

    const float bound = GetTimeValidityBound(*m_pStage);
    // A board or ghost that reads cleanly replaces every row and field of its
    // own, so each is read into an empty one and moved in only when present.
    GameSaveDataProfiles& profiles = *m_pRoot->GetProfiles();
    GameSaveDataLeaderboard friends(profiles);
    GameSaveDataLeaderboard world(profiles);
    GameSaveDataGhost ours;
    GameSaveDataGhost downloaded;
    if (!friendsChunk.IsNull() && !friends.RestoreChunk(version, friendsChunk, bound))
        return chunk.Refuse("friends leaderboard refused"), false;
    if (!worldChunk.IsNull() && !world.RestoreChunk(version, worldChunk, bound))
        return chunk.Refuse("world leaderboard refused"), false;
    if (!ourChunk.IsNull() && !ours.RestoreChunks(version, ourChunk))
        return chunk.Refuse("ghost refused"), false;
    if (!downloadedChunk.IsNull() && !downloaded.RestoreChunks(version, downloadedChunk))
        return chunk.Refuse("downloaded ghost refused"), false;

    // Older records leave the car index at its current value.
    if (version >= 24)
        m_uCarIndex = chunk.U32(44);
    m_uCoins = chunk.U32(28);
    m_fBestTime = chunk.F32(32);
    m_uPlayCount = chunk.U32(36);
    m_uploaded[ProfileIdType::FACEBOOK.GetHash()] = chunk.U32(40);
    // Needed before the bound check, since a NaN compares false with everything and would pass it.
    if (!std::isfinite(m_fBestTime))
        m_fBestTime = 0.0f;
    // Coins go together with an impossible time: with a bound of 50, a stored 12 seconds and 4
    // coins become 0 and 0.
    if (m_fBestTime < bound)
    {
        m_uCoins = 0;
        m_fBestTime = 0.0f;
    }
    if (!friendsChunk.IsNull())
        m_friends = std::move(friends);
    if (!worldChunk.IsNull())
        m_world = std::move(world);
    if (!ourChunk.IsNull())
        m_ourGhost = std::move(ours);
    m_downloadedOwner = OwnerFrom(downloadedText, chunk.U32(64));
    m_shownOwner = OwnerFrom(shownText, chunk.U32(68));
    if (!downloadedChunk.IsNull())
        m_downloadedGhost = std::move(downloaded);
    m_uploaded[ProfileIdType::PLATFORM->GetHash()] = chunk.U32(72);
    // Has to follow the restored time, coins and car and the move of the friends board, otherwise
    // our row would be built from old values or replaced by the loaded board.
    UpdateLocalFriendsEntry(m_pRoot->GetProfiles()->GetMyProfile().GetIdType()->GetHash(), true);
    m_uWorldTime = chunk.U64(80);
    return true;
}
