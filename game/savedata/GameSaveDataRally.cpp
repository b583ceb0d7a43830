/*
 * Holds the player's results in one rally and decides from them what is unlocked. Stage results
 * decide which stages are open and, through GetIsUnlocked, whether a following rally is.
 * Championship results come from play or from a server, are merged into one best result and clear
 * the upload flags when they must be sent. UpdateLeaderboard adds the stage boards up into the
 * rally total, which is not saved, so RestoreChunk rebuilds it last. StoreChunks and RestoreChunk
 * share a fixed layout by byte offset.
 */
#include "game/savedata/GameSaveDataRally.h"

#include "engine/resource/KeSaveDataChunkBuilder.h"
#include "game/savedata/GameSaveData.h"
#include "game/savedata/GameSaveDataChunkReader.h"
#include "game/savedata/GameSaveDataProfiles.h"
#include "game/savedata/GameSaveDataProgress.h"
#include "game/savedata/GameSaveDataTables.h"

#include <cmath>
#include <cstring>

// A position of 0xFFFFFFFF and a time of 0 mean no championship result yet: any real position is
// smaller, and a time of 0 is tested for separately. The rally definition and root are kept by
// pointer and must outlive this record.
GameSaveDataRally::GameSaveDataRally(const SaveDataRallyDef& rally, GameSaveData& root)
    : m_total(*root.GetProfiles()),
      m_uBestChampionshipPosition(0xFFFFFFFFu),
      m_fBestChampionshipTime(0.0f),
      m_uChampionshipUnlockPosition(rally.m_uChampionshipPosition),
      m_uChampionshipCar(0),
      m_championship(*root.GetProfiles()),
      m_worldRanking(*root.GetProfiles()),
      m_uWorldRankingTime(0),
      m_pRally(&rally),
      m_pRoot(&root)
{
    // 1 means nothing to send and 0 means due, so a new record asks for no upload.
    SetBothUploadedFlags(1);
    // Stage records sit in the rally's own block: the list is made once, at
    // its final size, and never grows, so a record's address holds for the
    // rally's life as it did when each had a block of its own.
    m_stages.reserve(rally.m_stages.size());
    for (const SaveDataStageDef& stage : rally.m_stages)
        m_stages.emplace_back(stage, root);
    // Every new stage holds our row alone, without a time and already flagged
    // as UpdateLeaderboard leaves it: the totals are that row, without a time.
    if (!m_stages.empty())
    {
        const Profile& me = root.GetProfiles()->GetMyProfile();
        m_total.UpdateEntry(me.GetIdType()->GetHash(), me, 0.0f, 0, 0, 0);
    }
}

void GameSaveDataRally::SetBothUploadedFlags(uint32_t flag)
{
    m_uploaded[ProfileIdType::FACEBOOK.GetHash()] = flag;
    m_uploaded[ProfileIdType::PLATFORM->GetHash()] = flag;
}

GameSaveDataStage* GameSaveDataRally::GetStageData(uint32_t id)
{
    for (auto& stage : m_stages)
    {
        if (stage.GetDef().m_uId == id)
            return &stage;
    }
    return nullptr;
}

// A stage with a goal is passed by earning a coin, one without a goal by having any time. The
// index is not checked.
bool GameSaveDataRally::GetStagePassed(uint32_t index) const
{
    const GameSaveDataStage& stage = m_stages[index];
    return stage.GetDef().m_uGoal ? stage.m_uCoins != 0 : stage.m_fBestTime != 0.0f;
}

// A stage is open once all stages before it in the list are passed. With three stages and only the
// first passed, the first two are open and the third is not. The last stage is accepted without
// comparing its id, so an id this rally does not have counts as open once all but the last stage
// are passed.
uint32_t GameSaveDataRally::GetStageUnlocked(uint32_t id) const
{
    if (m_stages.empty())
        return 1;
    for (uint32_t i = 0; i < m_stages.size(); ++i)
    {
        if (m_stages[i].GetDef().m_uId == id || i + 1 == m_stages.size())
            return 1;
        if (!GetStagePassed(i))
            return 0;
    }
    return 1;
}

// Counts the unbroken run of passed stages from the start plus the next one, limited to the number
// of stages. Of 4 stages with the first two passed 3 are open; with all passed the count reaches 5
// and is cut to 4. A rally without stages gives 1.
uint32_t GameSaveDataRally::GetNumUnlockedStages() const
{
    if (m_stages.size() < 2)
        return 1;
    uint32_t count = 1;
    for (uint32_t i = 0; i < m_stages.size() && GetStagePassed(i); ++i)
        ++count;
    return count < m_stages.size() ? count : uint32_t(m_stages.size());
}

uint32_t GameSaveDataRally::GetPassedAllStages() const
{
    for (uint32_t i = 0; i < m_stages.size(); ++i)
    {
        if (!GetStagePassed(i))
            return 0;
    }
    return 1;
}

// Inactive and tutorial rallies give no coins. GetTotalCoinsAvail makes the same test, so that the
// coins earned and the coins available cover the same rallies.
uint32_t GameSaveDataRally::GetNumCoins() const
{
    if (!m_pRally->m_uActive || m_pRally->m_uTutorial)
        return 0;
    uint32_t coins = 0;
    for (const auto& stage : m_stages)
        coins += stage.m_uCoins;
    return coins;
}

uint32_t GameSaveDataRally::GetTotalCoinsAvail() const
{
    if (!m_pRally->m_uActive || m_pRally->m_uTutorial)
        return 0;
    return 4 * uint32_t(m_stages.size());
}

uint32_t GameSaveDataRally::GetTotalPlays() const
{
    uint32_t plays = 0;
    for (const auto& stage : m_stages)
        plays += stage.m_uPlayCount;
    return plays;
}

uint32_t GameSaveDataRally::GetAnyStageHasAGoal() const
{
    for (const auto& stage : m_stages)
    {
        if (stage.GetDef().m_uGoal)
            return 1;
    }
    return 0;
}

// The highest level d at which every stage has at least d + 1 coins, so the weakest stage decides.
// Stages with 4, 3 and 2 coins give 1, a stage without coins gives -1, and a rally without stages
// gives 3.
int32_t GameSaveDataRally::GetDifficultyCompleted() const
{
    for (int32_t d = 3; d >= 0; --d)
    {
        bool all = true;
        for (const auto& stage : m_stages)
            all = all && stage.m_uCoins >= uint32_t(d + 1);
        if (all)
            return d;
    }
    return -1;
}

// Two rallies can open this one, and either is enough: the first by having all its stages passed
// and being unlocked itself, the second by its championship result. If neither is found, an active
// rally is open.
uint32_t GameSaveDataRally::GetIsUnlocked() const
{
    if (!m_pRally->m_uActive)
        return 0;
    GameSaveDataProgress& progress = *m_pRoot->GetProgress();
    const GameSaveDataRally* a = progress.GetRallyDataFromShortNameHash(m_pRally->m_uRallyToUnlock);
    const GameSaveDataRally* b = progress.GetRallyDataFromShortNameHash(m_pRally->m_uChampionshipUnlock);
    if (!a && !b)
        return 1;
    // Rallies that unlock each other in a loop would recurse for ever: a
    // chain deeper than any table holds counts as locked.
    static thread_local uint32_t s_depth = 0;
    if (s_depth > 64)
        return 0;
    ++s_depth;
    // The stages are checked first, so the chain is followed only through completed rallies.
    const bool aUnlocked = a && a->GetPassedAllStages() && a->GetIsUnlocked();
    --s_depth;
    if (!b || aUnlocked)
        return aUnlocked ? 1u : 0u;
    // The comparison is strict and positions count from 0: a limit of 3 accepts 0, 1 and 2. The
    // 0xFFFFFFFF of a rally without a result is never below a limit.
    return b->m_uBestChampionshipPosition < b->m_uChampionshipUnlockPosition && b->m_fBestChampionshipTime > 0.0f
               ? 1u
               : 0u;
}

// Force overrides the uploaded flag but not the other conditions: without a championship time
// there is nothing to send. A kind that has no flag is not sent either.
uint32_t GameSaveDataRally::GetShouldSync(const ProfileIdType& kind, uint32_t force) const
{
    if (!m_pRally->GetIsChampionshipRally())
        return 0;
    const GameSaveDataUploadFlags::Flag* flag = m_uploaded.Find(kind.GetHash());
    if (!flag || !(m_fBestChampionshipTime > 0.0f))
        return 0;
    return force || flag->second == 0 ? 1u : 0u;
}

// Best time and best position are kept apart and may come from different runs: after 300.0 at
// position 2, a run of 310.0 at position 1 leaves 300.0 and position 1. The stored car belongs to
// the best time, so a better position alone does not change it.
void GameSaveDataRally::PostChampionshipResult(float time, uint32_t position, uint32_t car)
{
    bool improved = false;
    // A time of 0 means no result yet, so the first one is taken whole. Compared as a time, 0
    // could never be beaten.
    if (m_fBestChampionshipTime == 0.0f)
    {
        m_fBestChampionshipTime = time;
        m_uBestChampionshipPosition = position;
        m_uChampionshipCar = car;
        improved = true;
    }
    else
    {
        if (time < m_fBestChampionshipTime)
        {
            m_fBestChampionshipTime = time;
            m_uChampionshipCar = car;
            improved = true;
        }
        if (position < m_uBestChampionshipPosition)
        {
            m_uBestChampionshipPosition = position;
            improved = true;
        }
    }
    SetBothUploadedFlags(improved ? 0 : 1);
    if (improved)
    {
        const Profile& me = m_pRoot->GetProfiles()->GetMyProfile();
        m_championship.UpdateEntry(me.GetIdType()->GetHash(), me, m_fBestChampionshipTime, 0, 1, car);
    }
}

// Merges a server's result into ours, taking the better time and the better position separately.
// With 300.0 at position 2 here and 290.0 at position 3 there, the result is 290.0 at position 2.
// Returns 1 if the server's values differed from ours before the merge; the merged result is then
// due for upload to both kinds.
uint32_t GameSaveDataRally::SetChampionshipResultFromServer(const ProfileId& id, float time, uint32_t position,
                                                            uint32_t car)
{
    bool differs = false;
    if (time > 0.0f)
    {
        // Has to be compared before the assignments below, which would hide the difference.
        // Without a server time, the position alone is compared.
        differs = time != m_fBestChampionshipTime || position != m_uBestChampionshipPosition;
        if (m_fBestChampionshipTime > time || m_fBestChampionshipTime == 0.0f)
        {
            m_fBestChampionshipTime = time;
            m_uChampionshipCar = car;
        }
    }
    else
        differs = position != m_uBestChampionshipPosition;
    if (position < m_uBestChampionshipPosition)
        m_uBestChampionshipPosition = position;
    // Written after the merge, so the row shows the better time. It is always my profile's row,
    // filed under the kind of the given id.
    m_championship.UpdateEntry(id.m_pType->GetHash(), m_pRoot->GetProfiles()->GetMyProfile(),
                               m_fBestChampionshipTime, 0, 1, m_uChampionshipCar);
    if (!differs)
        return 0;
    SetBothUploadedFlags(0);
    return 1;
}

// Rebuilds the totals from nothing. The people are taken from the first stage's board, so somebody
// listed only on a later stage gets no total.
void GameSaveDataRally::UpdateLeaderboard()
{
    m_total.RemoveAll();
    if (m_stages.empty())
        return;
    GameSaveDataProfiles& profiles = *m_pRoot->GetProfiles();
    // A copy of the ids: the walk below adds rows to the first stage's
    // leaderboard too.
    const GameSaveDataLeaderboard& first = m_stages[0].m_friends;
    std::vector<ProfileId> firsts;
    firsts.reserve(first.GetCount());
    for (uint32_t i = 0; i < first.GetCount(); ++i)
        firsts.push_back(first.GetRowId(i));
    for (const ProfileId& id : firsts)
    {
        // GetRowOwner remembers its answers during a load, when this runs for one rally after
        // another. If the id has no known owner, no rows are written for it.
        const Profile* profile = profiles.GetRowOwner(id);
        float total = 0.0f;
        bool missing = false;
        uint64_t latest = 0;
        for (uint32_t s = uint32_t(m_stages.size()); s-- > 0;)
        {
            GameSaveDataLeaderboard& board = m_stages[s].m_friends;
            const GameSaveDataLeaderboard::Entry* found = nullptr;
            for (uint32_t r = 0; r < board.GetCount(); ++r)
            {
                if (board.GetRow(r).m_id == id.m_id)
                {
                    found = &board.GetRow(r);
                    break;
                }
            }
            if (found && found->m_fTime != 0.0f)
            {
                if (!missing)
                    total += found->m_fTime;
                if (found->m_uUpdateTime > latest)
                    latest = found->m_uUpdateTime;
                continue;
            }
            // One stage without a time voids the whole total. With times of 60, none and 65, the
            // walk from the last stage starts with 65, drops to 0 at the middle stage and does not
            // add the 60. The walk still goes on, so that the other stages get their missing rows
            // and the latest update time is found.
            missing = true;
            total = 0.0f;
            if (profile)
                board.UpdateEntry(id.m_pType->GetHash(), *profile, 0.0f, 0, 0, 0);
        }
        if (profile)
            m_total.UpdateEntry(id.m_pType->GetHash(), *profile, total, latest, 0, 0);
    }
}

void GameSaveDataRally::StoreChunks(KeSaveDataChunkBuilder& builder, uint32_t& ioNextName) const
{
    std::vector<uint32_t> stageNames;
    for (const auto& stage : m_stages)
    {
        // The stage takes its own name before it is stored, since storing it may draw more names
        // from the same counter. Stage names need not be consecutive, so they are kept for the
        // reference list at the end.
        const uint32_t name = ioNextName++;
        stageNames.push_back(name);
        stage.StoreChunks(builder, name, ioNextName);
    }
    const uint32_t championshipName = ioNextName++;
    const uint32_t worldName = ioNextName++;
    m_championship.StoreChunks(builder, championshipName);
    m_worldRanking.StoreChunks(builder, worldName);

    builder.BeginChunk(k_TYPE_ID, m_pRally->GetNameHash());
    builder.AddCpu4(m_pRally->GetNameHash());
    builder.AddCpu4(uint32_t(m_stages.size()));
    builder.PointerTo("stages");
    builder.AddCpu4(m_uBestChampionshipPosition);
    uint32_t bits;
    std::memcpy(&bits, &m_fBestChampionshipTime, 4);
    builder.AddCpu4(bits);
    builder.AddCpu4(m_uploaded.Get(ProfileIdType::FACEBOOK.GetHash(), 1));
    builder.AddCpu4(m_uploaded.Get(ProfileIdType::PLATFORM->GetHash(), 1));
    builder.PointerToChunk(GameSaveDataLeaderboard::k_TYPE_ID, championshipName);
    builder.AddCpu8(m_uWorldRankingTime);
    builder.PointerToChunk(GameSaveDataLeaderboard::k_TYPE_ID, worldName);
    builder.AddCpu4(m_uChampionshipCar);
    // Brings the fixed part to 64 bytes; the stage references start right after it.
    builder.AddCpu4(0);
    builder.MarkCpu("stages");
    for (uint32_t name : stageNames)
        builder.PointerToChunk(GameSaveDataStage::k_TYPE_ID, name);
    builder.EndChunk();
}

bool GameSaveDataRally::RestoreChunk(uint16_t version, GameSaveDataChunk& chunk)
{
    if (!chunk.Require(k_SIZE))
        return false;
    const uint32_t count = chunk.U32(4);
    uint32_t list = 0;
    bool isNull = true;
    if (!chunk.Pointer(8, uint64_t(count) * 8, list, isNull))
        return false;
    if (isNull && count)
    {
        chunk.Refuse("stage list missing");
        return false;
    }
    GameSaveDataChunk championship, world;
    // Saves from before these versions hold no such reference. The chunk then stays as it was
    // made, and the tests further down rely on that counting as null.
    if (version >= 16)
        championship = chunk.Reference(32, GameSaveDataLeaderboard::k_TYPE_ID);
    if (version >= 26)
        world = chunk.Reference(48, GameSaveDataLeaderboard::k_TYPE_ID);
    if (chunk.Failed())
        return false;

    bool ok = true;
    for (uint32_t i = 0; i < count; ++i)
    {
        GameSaveDataChunk stageChunk = chunk.Reference(list + i * 8, GameSaveDataStage::k_TYPE_ID);
        if (chunk.Failed())
            return false;
        if (stageChunk.IsNull())
            continue;
        // Stages are matched by stored id, not by list position, so the table may be reordered. An
        // id the rally no longer has is skipped without counting as refused.
        const uint32_t id = GameSaveDataStage::GetStoredStageId(stageChunk);
        if (stageChunk.Failed())
        {
            ok = false;
            continue;
        }
        GameSaveDataStage* stage = GetStageData(id);
        if (stage && !stage->RestoreChunk(version, stageChunk))
            ok = false;
    }
    if (version >= 13)
    {
        m_uBestChampionshipPosition = chunk.U32(16);
        m_fBestChampionshipTime = chunk.F32(20);
        // A stored NaN would stay for good: it is not equal to 0, and no new time compares as less
        // than it. It is therefore read as no result.
        if (!std::isfinite(m_fBestChampionshipTime))
            m_fBestChampionshipTime = 0.0f;
    }
    // In an older save the flags keep their current values, which are 1 in a new record, so
    // loading it does not cause an upload.
    if (version >= 15)
    {
        m_uploaded[ProfileIdType::FACEBOOK.GetHash()] = chunk.U32(24);
        m_uploaded[ProfileIdType::PLATFORM->GetHash()] = chunk.U32(28);
    }
    if (!championship.IsNull() && !m_championship.RestoreChunk(version, championship, 0.0f))
        ok = false;
    if (version >= 26)
    {
        m_uWorldRankingTime = chunk.U64(40);
        if (!world.IsNull() && !m_worldRanking.RestoreChunk(version, world, 0.0f))
            ok = false;
    }
    if (version >= 27)
        m_uChampionshipCar = chunk.U32(56);
    // Must come after the stages are restored, and also when some were refused, since those that
    // were read have changed the sums.
    UpdateLeaderboard();
    if (!ok)
        chunk.Refuse("a record below it was refused");
    return ok;
}
