#pragma once

#include "engine/online/KeLeaderboardTypes.h"
#include "game/savedata/ProfileId.h"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

class GameSaveData;
class GameSaveDataRally;
class GameSaveDataStage;
struct SaveDataRallyDef;

// The game's side of the online leaderboards: names the player's scores on
// the shared table, fetches the player's and friends' rows per id kind and
// merges them into the save data's leaderboards (beaten messages, and while
// the application is inactive, notifications), uploads what is newer locally
// with the stage ghost attached, stores world rankings and walks ghost
// candidates until one matches its listed time.
//
// Game thread: every listener slot is delivered there (KeOnlineMainQueue), so
// the merge holds the save data's, the notification manager's and the
// screens' locks in that order without racing the frame.
class GameLeaderboardManager final : public KeLeaderboardListener
{
public:
    enum LastAction : uint32_t
    {
        ACTION_NONE = 0,
        ACTION_SET_SCORES,
        ACTION_GET_SCORES,
        ACTION_GET_RANKINGS,
        ACTION_GET_GHOST,
    };

    static void Open();
    static void Close();

    void SynchroniseOnlineLeaderboardScores();
    uint32_t ShouldGetOnlineLeaderboardScores() const;
    void UploadOnlineLeaderboardScores();
    uint32_t ShouldSetOnlineLeaderboardScores() const;
    // m_lastAction while the service is busy, else ACTION_NONE.
    uint32_t GetLastAction() const;
    // Tells the screens that leaderboard data changed (ms_onUpdatedScores).
    void OnUpdatedScores();

    // The first rally (table order) whose short name starts the id, or, when
    // several do, the longest of them; 0 when none.
    uint32_t GetRallyFromChampionshipScoreID(const std::string& scoreId, uint32_t& outRallyHash) const;
    void GetRallyAndStageIdFromScoreId(const std::string& scoreId, uint32_t& outRallyHash, uint32_t& outStageIndex) const;
    void OnGhostUploadSuccess(uint32_t rallyShortNameHash, uint32_t stageIndex);

    // World rankings of a stage or championship (rally index into the save
    // data's rally table); 0 (nothing sent) while the service is busy or the
    // index is outside the tables.
    uint32_t GetWorldRankingsForStage(uint32_t rallyIndex, uint32_t stageIndex, uint32_t count, uint32_t skip);
    uint32_t GetWorldRankingsForChampionship(uint32_t rallyIndex, uint32_t count, uint32_t skip);
    // Starts a walk over the candidates for the stage's ghost (rally by its
    // name hash); ignored while a walk is open.
    void RequestDownloadGhost(const std::vector<ProfileId>& candidates, uint32_t rallyId, uint32_t stageIndex);
    void RequestDownloadGhost(const ProfileId& candidate, uint32_t rallyId, uint32_t stageIndex);
    void TryRequestNextGhost();
    void OnGhostRetrievedSuccess(const uint8_t* bytes, uint32_t size);

    // KeLeaderboardListener
    void OnLeaderboardSetScoresSuccess(const std::string& idType, const std::string& userId,
                                       const std::vector<ScoreId>& saved) override;
    void OnLeaderboardSetScoresFailure(const std::string&, const std::string&) override {}
    void OnLeaderboardGetScoresSuccess(const std::string& idType, const std::vector<UserLeaderboardData>& rows) override;
    void OnLeaderboardGetScoresFailure() override {}
    void OnLeaderboardGetScoresForLeaderboardSuccess(const std::vector<UserLeaderboardData>& rows) override;
    void OnLeaderboardGetScoresForLeaderboardFailure() override {}
    void IsBetterScore(float a, float b, unsigned int& outBetter) override;
    void OnLeaderboardGetAttachmentSuccess(const std::string& idType, const std::string& userId,
                                           const std::string& scoreName, LeaderboardAttachment& attachment) override;
    void OnLeaderboardGetAttachmentFailure(const std::string&, const std::string&, const std::string&) override
    {
        TryRequestNextGhost();
    }

    // Builds the score-id list the fetch asks for (every rally with a
    // progress record: championship pair when eligible, every stage's pair).
    void BuildScoreIdList(std::vector<ScoreId>& outScores) const;

    std::vector<ProfileId> m_ghostCandidates;
    int32_t m_ghostCandidateIndex;
    uint32_t m_ghostRallyId;
    uint32_t m_ghostStageIndex;
    std::map<uint32_t, uint32_t> m_scoreFetchState;  // kind hash -> 0 requested, 1 merged
    uint32_t m_lastAction;

    static std::recursive_mutex ms_safeMutex;
    // Set by the game: raises the front end's, the race world's and the
    // global UI's leaderboards-changed flags under their locks.
    static std::function<void()> ms_onUpdatedScores;
    // Tells whether the application is inactive (beaten times then also
    // become notifications); the game sets it.
    static std::function<bool()> ms_isAppInactive;

    // Largest time a server row may carry; beyond it the value is no time.
    static constexpr float k_MAX_SERVER_TIME = 5000.0f;

private:
    GameLeaderboardManager();
    ~GameLeaderboardManager();

    void MergeStageTime(GameSaveData& data, const ProfileId& id, bool ours, bool seenBefore,
                        const UserLeaderboardData& row, size_t j, uint64_t now);
    void MergeChampionshipTime(GameSaveData& data, const ProfileId& id, bool ours, bool seenBefore,
                               const UserLeaderboardData& row, size_t j, uint64_t now);
    void EndGhostWalk();
};

extern GameLeaderboardManager* g_pGameLeaderboardManager;
