/*
 * Keeps the saved leaderboards in step with the online service and fetches world rankings and
 * ghosts. SynchroniseOnlineLeaderboardScores asks for the scores of the player and friends per id
 * type; the answer is merged into the save data and then triggers the upload, which waits until
 * all of the player's id types have been merged. World rankings go into tables of their own. A
 * ghost request opens a walk over candidate profiles, one download at a time, that ends when a
 * ghost fits its leaderboard entry or the candidates run out. Merging answers and storing ghosts
 * happen under the save data mutex.
 */
#include "game/online/GameLeaderboardManager.h"

#include "engine/online/KeLeaderboardManager.h"
#include "game/flow/GameParams.h"
#include "game/online/GameNotificationManager.h"
#include "game/savedata/EncodedScore.h"
#include "game/savedata/GameSaveData.h"
#include "game/savedata/GameSaveDataAchievements.h"
#include "game/savedata/GameSaveDataGhost.h"
#include "game/savedata/GameSaveDataManager.h"
#include "game/savedata/GameSaveDataMessages.h"
#include "game/savedata/GameSaveDataProfiles.h"
#include "game/savedata/GameSaveDataProgress.h"
#include "game/savedata/GameSaveDataRally.h"
#include "game/savedata/GameSaveDataServices.h"
#include "game/savedata/GameSaveDataStage.h"
#include "game/savedata/GameSaveDataTables.h"

#include "engine/core/KeNameHash.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

GameLeaderboardManager* g_pGameLeaderboardManager = nullptr;
// Recursive, so a thread that already holds it can call Open or Close.
std::recursive_mutex GameLeaderboardManager::ms_safeMutex;
std::function<void()> GameLeaderboardManager::ms_onUpdatedScores;
std::function<bool()> GameLeaderboardManager::ms_isAppInactive;

namespace
{
const uint32_t k_TOAST_ICON = 0x4EB79498u;
const uint32_t k_TOAST_TITLE = 0x3D0AFE7Bu;
const uint32_t k_TOAST_TEXT = 0x07A89155u;
const uint32_t k_FLAG_OLD_GOOGLE_IDS = 0x10000u;

const GameSaveDataTables& Tables()
{
    return GameSaveDataServices::Get().m_tables;
}

uint64_t Now()
{
    return GameSaveDataServices::Get().GetTimeNow();
}

bool Contains(const std::string& s, const char* part)
{
    return s.find(part) != std::string::npos;
}

// A time the server sent is only a time when it is a finite number above 0
// that the packing can hold.
bool IsUsableTime(float t)
{
    return std::isfinite(t) && t > 0.0f && t < GameLeaderboardManager::k_MAX_SERVER_TIME;
}

GameSaveData* SaveData()
{
    return g_pGameSaveDataManager ? g_pGameSaveDataManager->GetSaveData() : nullptr;
}

std::string ToStd(const KeStringT<char>& s)
{
    // A KeStringT can hold a null text pointer, from which a std::string must not be built.
    return s.GetText() ? std::string(s.GetText()) : std::string();
}
}  // namespace

GameLeaderboardManager::GameLeaderboardManager()
    : m_ghostCandidateIndex(-1), m_ghostRallyId(0), m_ghostStageIndex(0), m_lastAction(ACTION_NONE)
{
    // The listener is registered only here, so the engine's manager must exist before Open is
    // called; otherwise this object gets no answers.
    if (g_pKeLeaderboardManager)
        g_pKeLeaderboardManager->AddListener(this);
}

GameLeaderboardManager::~GameLeaderboardManager()
{
    if (g_pKeLeaderboardManager)
        g_pKeLeaderboardManager->RemoveListener(this);
}

void GameLeaderboardManager::Open()
{
    std::lock_guard<std::recursive_mutex> lock(ms_safeMutex);
    if (!g_pGameLeaderboardManager)
        g_pGameLeaderboardManager = new GameLeaderboardManager();
}

void GameLeaderboardManager::Close()
{
    std::lock_guard<std::recursive_mutex> lock(ms_safeMutex);
    delete g_pGameLeaderboardManager;
    g_pGameLeaderboardManager = nullptr;
}

uint32_t GameLeaderboardManager::GetLastAction() const
{
    // m_lastAction is not cleared when a request ends. It only means something while the engine's
    // manager is busy, so an idle one reports ACTION_NONE.
    return g_pKeLeaderboardManager && !g_pKeLeaderboardManager->IsIdle() ? m_lastAction : ACTION_NONE;
}

void GameLeaderboardManager::OnUpdatedScores()
{
    if (ms_onUpdatedScores)
        ms_onUpdatedScores();
}

// Finds the rally whose short name begins scoreId and returns the length of that name, which is
// where the rest of the id starts. Without a match both the result and the hash are 0.
uint32_t GameLeaderboardManager::GetRallyFromChampionshipScoreID(const std::string& scoreId,
                                                                 uint32_t& outRallyHash) const
{
    outRallyHash = 0;
    size_t best = 0;
    for (const SaveDataRallyDef& rally : Tables().m_rallies)
    {
        const std::string& shortName = rally.m_shortName;
        // The longest matching name wins: with rallies "ab" and "abc", the id "abc3" matches both
        // and must go to "abc". Of two equally long matches the first stays.
        if (shortName.empty() || shortName.size() <= best || scoreId.compare(0, shortName.size(), shortName) != 0)
            continue;
        best = shortName.size();
        outRallyHash = rally.GetShortNameHash();
    }
    return static_cast<uint32_t>(best);
}

void GameLeaderboardManager::GetRallyAndStageIdFromScoreId(const std::string& scoreId, uint32_t& outRallyHash,
                                                           uint32_t& outStageIndex) const
{
    outRallyHash = 0;
    outStageIndex = 0;
    const uint32_t prefix = GetRallyFromChampionshipScoreID(scoreId, outRallyHash);
    // An unknown rally leaves the stage index at 0, which is also a real stage, so callers have to
    // go by the hash.
    if (outRallyHash == 0)
        return;
    std::string rest = scoreId.substr(prefix);
    // The suffix is looked for only behind the rally's name, so a "_c" inside the name itself is
    // left alone.
    const size_t c = rest.find("_c");
    if (c != std::string::npos)
        rest.erase(c, 2);
    const char* p = rest.c_str();
    bool negative = false;
    if (*p == '-')
    {
        negative = true;
        ++p;
    }
    uint32_t number = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
        number = number * 10u + uint32_t(*p - '0');
    // Ids count stages from 1 and the index counts from 0: "abc3_c" leaves "3" and gives 2. An id
    // without a number gives 0 - 1, which wraps to 0xFFFFFFFF and fails the callers' checks
    // against the stage count.
    outStageIndex = (negative ? 0u - number : number) - 1u;
}

void GameLeaderboardManager::OnGhostUploadSuccess(uint32_t rallyShortNameHash, uint32_t stageIndex)
{
    GameSaveData* data = SaveData();
    GameSaveDataRally* rally = data ? data->GetProgress()->GetRallyDataFromShortNameHash(rallyShortNameHash) : nullptr;
    // The range check also catches the wrapped index of an id that had no stage number.
    if (!rally || stageIndex >= rally->GetStageCount() || !rally->GetStage(stageIndex))
        return;
    rally->GetStage(stageIndex)->SetOurGhostUploaded();
}

void GameLeaderboardManager::IsBetterScore(float a, float b, unsigned int& outBetter)
{
    if (GameParams::TimeGetCoins(a) > GameParams::TimeGetCoins(b))
        outBetter = 1;
    else
        outBetter = GameParams::TimeGetActualTime(a) < GameParams::TimeGetActualTime(b) ? 1u : 0u;
}

// ---- Synchronisation ------------------------------------------------------------

void GameLeaderboardManager::BuildScoreIdList(std::vector<ScoreId>& outScores) const
{
    outScores.clear();
    GameSaveData* data = SaveData();
    if (!data)
        return;
    char name[300];
    for (const SaveDataRallyDef& rally : Tables().m_rallies)
    {
        // Rallies without progress data in the save are not asked for, as a merge would have
        // nowhere to put their scores.
        if (!data->GetProgress()->GetRallyDataFromShortNameHash(rally.GetShortNameHash()))
            continue;
        const char* r = rally.m_shortName.c_str();
        // Only an ordinary rally has championship scores: no cross or skill id, a championship
        // position, and not the tutorial.
        if (rally.m_crossId.empty() && rally.m_skillId.empty() && rally.m_uChampionshipPosition != 0xFFFFFFFFu &&
            rally.m_uTutorial == 0)
        {
            std::snprintf(name, sizeof(name), "%s_rc", r);
            outScores.emplace_back(name, 0);
            std::snprintf(name, sizeof(name), "%s_rc_p", r);
            outScores.emplace_back(name, 1);
        }
        // Each stage gives a pair, "abc1" with the time and "abc1_c" with the coins and car. Type
        // 0 marks the time and type 1 the packed data. The data id follows its time directly, and
        // the merges look for it just there.
        for (size_t n = 1; n <= rally.m_stages.size(); ++n)
        {
            std::snprintf(name, sizeof(name), "%s%d", r, int(n));
            outScores.emplace_back(name, 0);
            std::snprintf(name, sizeof(name), "%s%d_c", r, int(n));
            outScores.emplace_back(name, 1);
        }
    }
}

uint32_t GameLeaderboardManager::ShouldGetOnlineLeaderboardScores() const
{
    GameSaveData* data = SaveData();
    if (!data)
        return 0;
    std::vector<const ProfileIdType*> types;
    data->GetProfiles()->GetMyProfile().GetIdTypes(types);
    const uint64_t now = Now();
    // One id type that is due is enough, and SynchroniseOnlineLeaderboardScores then fetches all
    // of them. With a last fetch at 1000, a time of 1059 is too early and 1060 is due.
    for (const ProfileIdType* type : types)
        if (now >= data->GetProgress()->GetLastLeaderboardScoreGetTime(*type) + 60)
            return 1;
    return 0;
}

uint32_t GameLeaderboardManager::ShouldSetOnlineLeaderboardScores() const
{
    GameSaveData* data = SaveData();
    // Unlike the check for fetching, this one also demands a profile id and an idle manager,
    // because UploadOnlineLeaderboardScores relies on it alone.
    if (!data || !g_pKeLeaderboardManager || !data->GetProfiles()->GetMyProfile().HasId() ||
        !g_pKeLeaderboardManager->IsIdle())
        return 0;
    std::vector<const ProfileIdType*> types;
    data->GetProfiles()->GetMyProfile().GetIdTypes(types);
    const uint64_t now = Now();
    // A forced re-upload skips the waiting time.
    for (const ProfileIdType* type : types)
        if (now >= data->GetProgress()->GetLastLeaderboardScoreSetTime(*type) + 60 ||
            data->GetProgress()->GetForceReUploadScores(*type))
            return 1;
    return 0;
}

void GameLeaderboardManager::SynchroniseOnlineLeaderboardScores()
{
    // Taken before the save data is looked up and held until the requests are handed over, so the
    // profiles read below cannot change under another thread that honours the lock.
    std::lock_guard<std::recursive_mutex> saveLock(GameSaveDataManager::ms_safeMutex);
    GameSaveData* data = SaveData();
    if (!data || !g_pKeLeaderboardManager || !data->GetProfiles()->GetMyProfile().HasId() ||
        !g_pKeLeaderboardManager->IsIdle())
        return;
    std::vector<ScoreId> scores;
    BuildScoreIdList(scores);
    if (!ShouldGetOnlineLeaderboardScores())
        return;
    std::vector<const ProfileIdType*> types;
    data->GetProfiles()->GetMyProfile().GetIdTypes(types);
    for (const ProfileIdType* type : types)
    {
        std::vector<KeStringT<char>> raw;
        data->GetProfiles()->GetFriendsAndPlayerProfileIdsAsStrings(*type, raw);
        std::vector<std::string> ids;
        // An id of "0" stands for no id and is not sent.
        for (const KeStringT<char>& id : raw)
            if (!(id == "0"))
                ids.push_back(ToStd(id));
        if (ids.empty())
            continue;
        g_pKeLeaderboardManager->GetLeaderboardScores(ToStd(type->GetName()), ids, scores);
        // 0 means asked but not merged yet. It holds back uploads until
        // OnLeaderboardGetScoresSuccess sets it to 1, also when an earlier fetch had already been
        // merged.
        m_scoreFetchState[type->GetHash()] = 0;
        m_lastAction = ACTION_GET_SCORES;
    }
}

void GameLeaderboardManager::UploadOnlineLeaderboardScores()
{
    // OnLeaderboardGetScoresSuccess calls this with the same mutex held, which works because the
    // mutex is recursive.
    std::lock_guard<std::recursive_mutex> saveLock(GameSaveDataManager::ms_safeMutex);
    if (!ShouldSetOnlineLeaderboardScores())
        return;
    GameSaveData* data = SaveData();
    const Profile& me = data->GetProfiles()->GetMyProfile();
    std::vector<const ProfileIdType*> types;
    me.GetIdTypes(types);
    for (const ProfileIdType* type : types)
    {
        // One id type that is not yet merged stops the upload for all of them. Scores are sent
        // only once the server's own values have been taken in.
        auto it = m_scoreFetchState.find(type->GetHash());
        if (it == m_scoreFetchState.end() || it->second != 1)
            return;
    }
    for (const ProfileIdType* type : types)
    {
        std::vector<LeaderboardScore> scores;
        data->GetProgress()->GetRallyLeaderboardScoresForSync(*type, scores);
        const ProfileId& id = me.GetProfileId(*type);
        // Nothing to send, or no id of this type: the other id types still get their turn.
        if (scores.empty() || id.m_id == "0")
            continue;
        g_pKeLeaderboardManager->SetLeaderboardScores(ToStd(me.m_name), ToStd(type->GetName()), ToStd(id.m_id), scores);
        // The time is noted when the request is sent, not only when it succeeds;
        // OnLeaderboardSetScoresSuccess writes it again.
        data->GetProgress()->m_lastUploadTimes[type->GetHash()] = Now();
        m_lastAction = ACTION_SET_SCORES;
    }
}

void GameLeaderboardManager::OnLeaderboardSetScoresSuccess(const std::string& idType, const std::string&,
                                                           const std::vector<ScoreId>& saved)
{
    std::lock_guard<std::recursive_mutex> saveLock(GameSaveDataManager::ms_safeMutex);
    GameSaveData* data = SaveData();
    if (!data)
        return;
    const ProfileIdType& type = *ProfileIdType::GetIdType(KeStringT<char>(idType.c_str()));
    GameSaveDataProgress& progress = *data->GetProgress();
    // The forced upload has done its work. Were it left set, ShouldSetOnlineLeaderboardScores
    // would go on ignoring the waiting time.
    progress.SetForceReUploadScores(type, 0);
    progress.m_lastUploadTimes[type.GetHash()] = Now();
    for (const ScoreId& id : saved)
    {
        // Stage and championship ids are told apart by "_rc". The time and data ids of one stage
        // lead to the same rally and index, so setting the flags for both does no harm.
        if (!Contains(id.m_name, "_rc"))
        {
            uint32_t rally = 0, stage = 0;
            GetRallyAndStageIdFromScoreId(id.m_name, rally, stage);
            progress.SetScoreUploadedToServerFlag(type, rally, stage);
            OnGhostUploadSuccess(rally, stage);
        }
        else
        {
            uint32_t rally = 0;
            GetRallyFromChampionshipScoreID(id.m_name, rally);
            // The rally may have gone from the progress data since the upload was sent; its score
            // is then passed over.
            if (GameSaveDataRally* r = progress.GetRallyDataFromShortNameHash(rally))
                r->m_uploaded[type.GetHash()] = 1;
        }
    }
    g_pGameSaveDataManager->RequestSave();
}

// ---- Merge ------------------------------------------------------------------------

void GameLeaderboardManager::OnLeaderboardGetScoresSuccess(const std::string& idType,
                                                           const std::vector<UserLeaderboardData>& rows)
{
    std::lock_guard<std::recursive_mutex> saveLock(GameSaveDataManager::ms_safeMutex);
    // The merges can add notifications, so that mutex is taken too, after the one for the save
    // data. Code that needs both must keep this order, or two threads could block each other.
    std::lock_guard<std::recursive_mutex> notificationLock(GameNotificationManager::ms_safeMutex);
    GameSaveData* data = SaveData();
    if (!data)
        return;
    const ProfileIdType& type = *ProfileIdType::GetIdType(KeStringT<char>(idType.c_str()));
    GameSaveDataProgress& progress = *data->GetProgress();
    // Read before anything is merged, so that all rows of one answer are judged alike. On a first
    // download the friends' times are old news and must not be announced as beating the player.
    const bool seenBefore = progress.GetHasAccessedProfileTypeLeaderboardOnce(type) != 0;
    const uint64_t now = Now();
    GameSaveDataProfiles& profiles = *data->GetProfiles();
    for (const UserLeaderboardData& row : rows)
    {
        const ProfileId id(ProfileIdType::GetIdType(KeStringT<char>(row.m_idType.c_str())),
                           KeStringT<char>(row.m_userId.c_str()));
        // Only known profiles are merged; rows of strangers are dropped here.
        if (!profiles.GetProfile(id))
            continue;
        const bool ours = profiles.GetMyProfile().HasId(id);
        for (size_t j = 0; j < row.m_scores.size(); ++j)
        {
            const std::string& name = row.m_scores[j].m_id.m_name;
            // Data ids are skipped because the merge of the time before them reads them. "abc_rc"
            // does not contain "_c" and passes, while "abc_rc_p" does contain "_rc" and would be
            // taken for a championship time below if it were not stopped here.
            if (Contains(name, "_c") || Contains(name, "_rc_p"))
                continue;
            if (Contains(name, "_rc"))
                MergeChampionshipTime(*data, id, ours, seenBefore, row, j, now);
            else
                MergeStageTime(*data, id, ours, seenBefore, row, j, now);
        }
    }
    progress.GetAchievements().ValidateExistingAchievements();
    progress.m_lastDownloadTimes[type.GetHash()] = now;
    // Must be set before the upload below, which would otherwise return at once for this id type.
    m_scoreFetchState[type.GetHash()] = 1;
    progress.UpdateTotalLeaderboards();
    g_pGameSaveDataManager->RequestSave();
    if (g_pGameLeaderboardManager)
        UploadOnlineLeaderboardScores();
    OnUpdatedScores();
}

// Merges one stage time. The player's own goes to the stage's best time, a friend's into the
// stage's friends table, with a message when it has just overtaken the player.
void GameLeaderboardManager::MergeStageTime(GameSaveData& data, const ProfileId& id, bool ours, bool seenBefore,
                                            const UserLeaderboardData& row, size_t j, uint64_t now)
{
    const LeaderboardScore& score = row.m_scores[j];
    if (score.m_id.m_uType != 0)
        return;
    uint32_t rallyHash = 0, stageIndex = 0;
    GetRallyAndStageIdFromScoreId(score.m_id.m_name, rallyHash, stageIndex);
    uint32_t coins = 0, car = 0;
    // Coins and car come from the next score, if that is the data id of the same rally and stage.
    // Without it the time still counts, with 0 coins and car 0.
    if (j + 1 < row.m_scores.size() && Contains(row.m_scores[j + 1].m_id.m_name, "_c"))
    {
        uint32_t partnerRally = 0, partnerStage = 0;
        GetRallyAndStageIdFromScoreId(row.m_scores[j + 1].m_id.m_name, partnerRally, partnerStage);
        if (partnerRally == rallyHash && partnerStage == stageIndex)
        {
            std::vector<uint32_t> parts;
            EncodedScores::k_STAGE_DATA_SCORE.DecodeScoreParts(row.m_scores[j + 1].m_uValue, parts);
            coins = parts[0];
            car = parts[1];
        }
    }
    GameSaveDataRally* rally = data.GetProgress()->GetRallyDataFromShortNameHash(rallyHash);
    const float time = score.GetFloat();
    // A malformed stage number has wrapped to a huge index and is turned away here, together with
    // unknown rallies and unusable times.
    if (!rally || stageIndex >= rally->GetDef().m_stages.size() || !IsUsableTime(time))
        return;
    const SaveDataStageDef& def = rally->GetDef().m_stages[stageIndex];
    if (!GameSaveDataStage::GetIsTimeValid(def, time))
        return;
    // The table stores time and coins packed into one float. Comparisons between times need the
    // actual time, taken out of it again.
    const float packed = GameParams::TimeAddCoins(time, coins);
    const float actual = GameParams::TimeGetActualTime(packed);
    GameSaveDataStage* stage = rally->GetStageData(def.m_uId);
    if (!stage)
        return;
    if (ours)
    {
        // The player's own result does not go through the friends table code below, so it causes
        // no message about being beaten.
        stage->SetBestTimeFromServer(id, packed, car);
        data.GetProgress()->HasDownloadedSomeDataForOurProfile();
        return;
    }
    const GameSaveDataLeaderboard::Entry* e = stage->m_friends.GetEntry(id, nullptr);
    // The old time is copied out because UpdateEntry below works on the same table, and the ghost
    // check at the end still needs the value from before.
    float old = 0.0f;
    uint64_t stamp = now;
    if (e)
    {
        old = e->m_fTime;
        // An unchanged result keeps its old stamp, so downloading it again does not make it look
        // new.
        if (actual <= 0.0f || packed == e->m_fPackedTime)
            stamp = e->m_uUpdateTime;
    }
    // Results from the first download of an id type get stamp 0 instead of the current time.
    if (!seenBefore)
        stamp = 0;
    // A message is due only when the friend moves from behind to ahead. With a best of 100, going
    // from 105 to 98 gives one; going on from 98 to 97 gives none, because the old time was
    // already ahead. A friend without an earlier entry gives none either.
    if (actual < stage->m_fBestTime && e && seenBefore && old > 0.0f && old >= stage->m_fBestTime)
    {
        data.GetProgress()->GetMessages().AddBeatenMessage(id, rallyHash, def.m_uId);
        if (ms_isAppInactive && ms_isAppInactive() && g_pGameNotificationManager)
            g_pGameNotificationManager->AddTimeBeatenNotification(id, rallyHash, def.m_uId);
    }
    if (const Profile* profile = data.GetProfiles()->GetProfile(id))
        stage->m_friends.UpdateEntry(id.m_pType->GetHash(), *profile, packed, stamp, 1, car);
    // The stored ghost was driven for the friend's slower time and no longer fits the new entry,
    // so its owner is forgotten.
    if (actual < old && old != 0.0f && stage->m_downloadedOwner == id)
        stage->ClearDownloadedGhostId();
}

// The championship counterpart of MergeStageTime. Times carry no packed coins, and there is no
// ghost to forget.
void GameLeaderboardManager::MergeChampionshipTime(GameSaveData& data, const ProfileId& id, bool ours,
                                                   bool seenBefore, const UserLeaderboardData& row, size_t j,
                                                   uint64_t now)
{
    const LeaderboardScore& score = row.m_scores[j];
    if (score.m_id.m_uType != 0)
        return;
    uint32_t rallyHash = 0;
    GetRallyFromChampionshipScoreID(score.m_id.m_name, rallyHash);
    // 0xFFFFFFFF marks position and car as unknown when no matching data score follows. The
    // position is used only for the player's own result.
    uint32_t position = 0xFFFFFFFFu, car = 0xFFFFFFFFu;
    if (j + 1 < row.m_scores.size() && Contains(row.m_scores[j + 1].m_id.m_name, "_rc_p"))
    {
        uint32_t partnerRally = 0;
        GetRallyFromChampionshipScoreID(row.m_scores[j + 1].m_id.m_name, partnerRally);
        if (partnerRally == rallyHash)
        {
            std::vector<uint32_t> parts;
            EncodedScores::k_CHAMP_DATA_SCORE.DecodeScoreParts(row.m_scores[j + 1].m_uValue, parts);
            position = parts[0];
            car = parts[1];
        }
    }
    GameSaveDataRally* rally = data.GetProgress()->GetRallyDataFromShortNameHash(rallyHash);
    const float t = score.GetFloat();
    if (!rally || !IsUsableTime(t))
        return;
    if (ours)
    {
        rally->SetChampionshipResultFromServer(id, t, position, car);
        data.GetProgress()->HasDownloadedSomeDataForOurProfile();
        return;
    }
    const GameSaveDataLeaderboard::Entry* e = rally->m_championship.GetEntry(id, nullptr);
    float old = 0.0f;
    uint64_t stamp = now;
    if (e)
    {
        old = e->m_fTime;
        if (t <= 0.0f || t == e->m_fTime)
            stamp = e->m_uUpdateTime;
    }
    if (!seenBefore)
        stamp = 0;
    const float best = rally->m_fBestChampionshipTime;
    // The same rule as for stages: only a known friend who was behind or level and is now ahead is
    // reported. Stage id 0 in the message stands for the whole championship.
    if (t < best && e && seenBefore && old > 0.0f && old >= best)
    {
        data.GetProgress()->GetMessages().AddBeatenMessage(id, rallyHash, 0);
        if (ms_isAppInactive && ms_isAppInactive() && g_pGameNotificationManager)
            g_pGameNotificationManager->AddTimeBeatenNotification(id, rallyHash, 0);
    }
    if (const Profile* profile = data.GetProfiles()->GetProfile(id))
        rally->m_championship.UpdateEntry(id.m_pType->GetHash(), *profile, t, stamp, 1, car);
}

// ---- World rankings -----------------------------------------------------------------

uint32_t GameLeaderboardManager::GetWorldRankingsForStage(uint32_t rallyIndex, uint32_t stageIndex, uint32_t count,
                                                          uint32_t skip)
{
    // Returns 1 only if a request was sent. While the manager is busy nothing is queued, so the
    // caller has to ask again.
    if (!g_pKeLeaderboardManager || !g_pKeLeaderboardManager->IsIdle())
        return 0;
    // An index outside the tables names no score: nothing is sent.
    if (rallyIndex >= Tables().m_rallies.size() || stageIndex >= Tables().m_rallies[rallyIndex].m_stages.size())
        return 0;
    const std::string& r = Tables().m_rallies[rallyIndex].m_shortName;
    const std::string n = std::to_string(stageIndex + 1);
    // Asks for three id types, whichever ones the player has. The time id comes first and the data
    // id second, as the answer's handler expects.
    g_pKeLeaderboardManager->GetScoresForLeaderboard({"Facebook", "Google", "iOS"},
                                                     {ScoreId((r + n).c_str(), 0), ScoreId((r + n + "_c").c_str(), 1)},
                                                     count, skip);
    m_lastAction = ACTION_GET_RANKINGS;
    return 1;
}

uint32_t GameLeaderboardManager::GetWorldRankingsForChampionship(uint32_t rallyIndex, uint32_t count, uint32_t skip)
{
    // The same conditions as for a stage: an idle manager and a rally inside the tables.
    if (!g_pKeLeaderboardManager || !g_pKeLeaderboardManager->IsIdle() || rallyIndex >= Tables().m_rallies.size())
        return 0;
    const std::string& r = Tables().m_rallies[rallyIndex].m_shortName;
    g_pKeLeaderboardManager->GetScoresForLeaderboard({"Facebook", "Google", "iOS"},
                                                     {ScoreId((r + "_rc").c_str(), 0), ScoreId((r + "_rc_p").c_str(), 1)},
                                                     count, skip);
    m_lastAction = ACTION_GET_RANKINGS;
    return 1;
}

// Files each row under the rally or stage named by its first score. Names of strangers are
// gathered along the way and handed over in one go at the end.
void GameLeaderboardManager::OnLeaderboardGetScoresForLeaderboardSuccess(const std::vector<UserLeaderboardData>& rows)
{
    std::lock_guard<std::recursive_mutex> saveLock(GameSaveDataManager::ms_safeMutex);
    GameSaveData* data = SaveData();
    if (!data)
        return;
    GameSaveDataProfiles& profiles = *data->GetProfiles();
    GameSaveDataProgress& progress = *data->GetProgress();
    std::vector<KeSocialUser> users;
    const uint64_t now = Now();
    for (const UserLeaderboardData& row : rows)
    {
        if (row.m_userId == "0" || row.m_scores.empty())
            continue;
        const ProfileId id(ProfileIdType::GetIdType(KeStringT<char>(row.m_idType.c_str())),
                           KeStringT<char>(row.m_userId.c_str()));
        // Stands in for a player who is not in the profiles, so that UpdateEntry has a name and id
        // to work with. It lives for this row only.
        Profile temporary;
        const Profile* profile = profiles.GetProfile(id);
        KeSocialUser user;
        user.m_id = row.m_userId.c_str();
        user.m_name = row.m_name.c_str();
        user.m_idTypeName = row.m_idType.c_str();
        // Unknown players are queued to be added, and known ones of type PROFILE_OTHER when their
        // name has changed. Friends and the player are not renamed from here. This happens before
        // the time is checked, so a row with an unusable time still updates the profile.
        if (!profile)
        {
            users.push_back(user);
            temporary.m_name = row.m_name.c_str();
            temporary.SetId(id);
            profile = &temporary;
        }
        else if (profiles.GetProfileType(id) == GameSaveDataProfiles::PROFILE_OTHER &&
                 !(profile->m_name == row.m_name.c_str()))
            users.push_back(user);
        const LeaderboardScore& first = row.m_scores[0];
        if (first.m_id.m_uType != 0 || !IsUsableTime(first.GetFloat()))
            continue;
        const bool championship = Contains(first.m_id.m_name, "_rc");
        uint32_t car = 0;
        // The car is read only from a complete pair of time and data; otherwise it stays 0. It is
        // the second part in both encodings, so one read serves stages and championships.
        if (row.m_scores.size() == 2 && row.m_scores[1].m_id.m_uType == 1)
        {
            std::vector<uint32_t> parts;
            (championship ? EncodedScores::k_CHAMP_DATA_SCORE : EncodedScores::k_STAGE_DATA_SCORE)
                .DecodeScoreParts(row.m_scores[1].m_uValue, parts);
            car = parts[1];
        }
        if (!championship)
        {
            uint32_t rallyHash = 0, stageIndex = 0;
            GetRallyAndStageIdFromScoreId(first.m_id.m_name, rallyHash, stageIndex);
            GameSaveDataRally* rally = progress.GetRallyDataFromShortNameHash(rallyHash);
            if (!rally || stageIndex >= rally->GetDef().m_stages.size())
                continue;
            const SaveDataStageDef& def = rally->GetDef().m_stages[stageIndex];
            GameSaveDataStage* stage = rally->GetStageData(def.m_uId);
            if (!GameSaveDataStage::GetIsTimeValid(def, first.GetFloat()) || !stage)
                continue;
            // The stamp sits on the stage and is renewed by each row that passes the checks, while
            // the entries themselves get 0.
            stage->m_uWorldTime = now;
            stage->m_world.UpdateEntry(id.m_pType->GetHash(), *profile, first.GetFloat(), 0, 1, car);
        }
        else
        {
            uint32_t rallyHash = 0;
            GetRallyFromChampionshipScoreID(first.m_id.m_name, rallyHash);
            if (GameSaveDataRally* rally = progress.GetRallyDataFromShortNameHash(rallyHash))
            {
                rally->m_uWorldRankingTime = now;
                rally->m_worldRanking.UpdateEntry(id.m_pType->GetHash(), *profile, first.GetFloat(), 0, 1, car);
            }
        }
    }
    profiles.QueueUpdateProfiles(GameSaveDataProfiles::PROFILE_OTHER, users);
}

// ---- Ghost walk -----------------------------------------------------------------------

void GameLeaderboardManager::RequestDownloadGhost(const std::vector<ProfileId>& candidates, uint32_t rallyId,
                                                  uint32_t stageIndex)
{
    // One walk at a time: an index of 0 or more means one is open, and a new request is ignored
    // without notice.
    if (m_ghostCandidateIndex >= 0 || candidates.empty())
        return;
    GameSaveData* data = SaveData();
    const bool oldIds = data && (data->GetProgress()->m_uFlags & k_FLAG_OLD_GOOGLE_IDS) != 0;
    for (const ProfileId& c : candidates)
    {
        if (!c.IsSet())
            continue;
        m_ghostCandidates.push_back(c);
        // With the flag set, a Google id is tried a second time in its 64-bit form, right after
        // the original.
        if (oldIds && c.m_pType->GetHash() == ProfileIdType::GOOGLE.GetHash())
        {
            // Digits beyond 64 bits wrap around, as is defined for unsigned numbers:
            // "18446744073709551617", which is 2^64 + 1, becomes "1". Leading zeros vanish too,
            // and reading stops at the first character that is not a digit.
            unsigned long long value = 0;
            for (const char* p = c.m_id.GetText(); p && *p >= '0' && *p <= '9'; ++p)
                value = value * 10u + unsigned(*p - '0');
            char printed[32];
            std::snprintf(printed, sizeof(printed), "%llu", value);
            m_ghostCandidates.emplace_back(c.m_pType, KeStringT<char>(printed));
        }
    }
    // A list without a usable candidate opens no walk; the player learns
    // that no ghost came.
    if (m_ghostCandidates.empty())
    {
        GameSaveDataServices::Get().ToastMessage(k_TOAST_ICON, k_TOAST_TITLE, k_TOAST_TEXT, 3.0f, 0, 0);
        return;
    }
    // The walk's state is set before the first request, because the request may fail at once and
    // end the walk, and the answer reads the rally and stage from here.
    m_ghostCandidateIndex = 0;
    m_ghostRallyId = rallyId;
    m_ghostStageIndex = stageIndex;
    RequestDownloadGhost(m_ghostCandidates[0], rallyId, stageIndex);
}

void GameLeaderboardManager::RequestDownloadGhost(const ProfileId& candidate, uint32_t rallyId, uint32_t stageIndex)
{
    GameSaveData* data = SaveData();
    GameSaveDataRally* rally = data ? data->GetProgress()->GetRallyData(rallyId) : nullptr;
    // candidate can refer to an element of m_ghostCandidates, which EndGhostWalk clears, so it
    // must not be used after that call.
    if (!rally || !g_pKeLeaderboardManager)
    {
        // Nothing can answer: the walk must not stay open for ever.
        if (m_ghostCandidateIndex >= 0)
            EndGhostWalk();
        return;
    }
    if (data->GetProfiles()->GetMyProfile().HasId(candidate) && stageIndex < rally->GetStageCount() &&
        rally->GetStage(stageIndex))
        rally->GetStage(stageIndex)->SetShowGhostToOurs();
    // The ghost hangs on the stage's time id, of type 0, not on its "_c" data id.
    const std::string name = rally->GetDef().m_shortName + std::to_string(stageIndex + 1);
    g_pKeLeaderboardManager->GetLeaderboardAttachment(ToStd(candidate.m_pType->GetName()), ToStd(candidate.m_id),
                                                      ScoreId(name.c_str(), 0));
    m_lastAction = ACTION_GET_GHOST;
}

// Moves the walk to its next candidate, or closes it when the last one has been tried.
void GameLeaderboardManager::TryRequestNextGhost()
{
    if (m_ghostCandidateIndex < 0)
        return;
    if (size_t(m_ghostCandidateIndex) + 1 < m_ghostCandidates.size())
    {
        ++m_ghostCandidateIndex;
        RequestDownloadGhost(m_ghostCandidates[size_t(m_ghostCandidateIndex)], m_ghostRallyId, m_ghostStageIndex);
        return;
    }
    GameSaveData* data = SaveData();
    // If the last candidate was the player's own profile, the walk ends without the message that
    // no ghost came.
    const bool lastIsOurs = size_t(m_ghostCandidateIndex) < m_ghostCandidates.size() && data &&
                            data->GetProfiles()->GetMyProfile().HasId(m_ghostCandidates[size_t(m_ghostCandidateIndex)]);
    if (!lastIsOurs)
        GameSaveDataServices::Get().ToastMessage(k_TOAST_ICON, k_TOAST_TITLE, k_TOAST_TEXT, 3.0f, 0, 0);
    EndGhostWalk();
}

void GameLeaderboardManager::EndGhostWalk()
{
    // -1 lets the next request in. The list must be emptied as well, since a new walk appends its
    // candidates to it.
    m_ghostCandidateIndex = -1;
    m_ghostCandidates.clear();
}

void GameLeaderboardManager::OnLeaderboardGetAttachmentSuccess(const std::string&, const std::string&,
                                                               const std::string&, LeaderboardAttachment& attachment)
{
    // The ids in the answer are not looked at: the ghost is taken to belong to the candidate the
    // walk currently stands at.
    OnGhostRetrievedSuccess(attachment.m_pData, attachment.m_uSize);
}

void GameLeaderboardManager::OnGhostRetrievedSuccess(const uint8_t* bytes, uint32_t size)
{
    // An answer that arrives with no walk open is dropped.
    if (m_ghostCandidateIndex < 0)
        return;
    // An empty file holds no ghost: the walk ends rather than blocking every later one.
    if (!bytes || size == 0)
    {
        EndGhostWalk();
        return;
    }
    std::lock_guard<std::recursive_mutex> saveLock(GameSaveDataManager::ms_safeMutex);
    GameSaveData* data = SaveData();
    GameSaveDataRally* rally = data ? data->GetProgress()->GetRallyData(m_ghostRallyId) : nullptr;
    GameSaveDataStage* stage = rally && m_ghostStageIndex < rally->GetStageCount() ? rally->GetStage(m_ghostStageIndex)
                                                                                  : nullptr;
    GameSaveDataGhost ghost;
    // A missing stage or an unreadable ghost ends the walk; within this method only a time that
    // does not fit leads on to the next candidate.
    if (!stage || !ghost.ReadAttachment(bytes, size, nullptr))
    {
        EndGhostWalk();
        return;
    }
    // A copy, because moving on or ending the walk changes the list.
    const ProfileId candidate = m_ghostCandidates[size_t(m_ghostCandidateIndex)];
    const bool ours = data->GetProfiles()->GetMyProfile().HasId(candidate);
    // The candidate's time is looked for among the friends first, then in the world table. The
    // player's own may also stand among the friends under the zero id.
    const GameSaveDataLeaderboard::Entry* e = stage->m_friends.GetEntry(candidate, nullptr);
    if (!e)
        e = stage->m_world.GetEntry(candidate, nullptr);
    if (!e && ours)
        e = stage->m_friends.GetEntry(ProfileId::ZERO, nullptr);
    // The ghost must belong to the time on the board: an entry of 83.42 accepts a ghost of 83.45
    // but not one of 83.60. Written as a negated comparison, the test also rejects a time that is
    // not a number.
    if (!e || !(std::fabs(e->m_fTime - ghost.m_fTimes[0]) <= 0.1f))
    {
        TryRequestNextGhost();
        return;
    }
    if (!ours)
        stage->SetDownloadedGhost(candidate, ghost);
    else
    {
        // Decided before storing, since StoreOurGhostIfBetter can change the own ghost's time. A
        // time of 0 or below counts as having no ghost.
        const bool faster = stage->GetOwnGhostTime() <= 0.0f || ghost.m_fTimes[0] < stage->GetOwnGhostTime();
        stage->StoreOurGhostIfBetter(ghost.m_frames, ghost.m_uCarHash, ghost.m_fTimes, ghost.m_setup);
        // A ghost that came from the server need not be sent there again. If the local one was as
        // fast or faster, its upload mark stays as it was.
        if (faster)
            stage->SetOurGhostUploaded();
        stage->SetShowGhostToOurs();
    }
    g_pGameSaveDataManager->RequestSave();
    EndGhostWalk();
}
