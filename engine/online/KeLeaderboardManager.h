#pragma once

#include "engine/core/KeStringT.h"
#include "engine/online/KeLeaderboardManagerPlatform.h"

#include <mutex>

// What KeLeaderboardManager::Open is given; a copy is kept for the life of the service.
struct KeLeaderboardParams
{
    KeStringT<char> m_name;           // the table's name ("Master")
    KeStringT<char> m_clientKey;      // client key of the hosted backend
    KeStringT<char> m_applicationId;  // application id of the hosted backend
};

// The single entry point to the online score table. One request is meant to
// be in flight at a time (callers ask IsIdle); its answer is fanned out to
// every listener in list order on the game thread, after busy is cleared, so
// a listener may start the next request from its callback.
class KeLeaderboardManager final : public KeLeaderboardManagerPlatform
{
public:
    static void Open(const KeLeaderboardParams& params);
    static void Close();

    void AddListener(KeLeaderboardListener* listener) { m_listeners.push_back(listener); }
    // Removes the first equal entry by moving the last one into its place.
    void RemoveListener(KeLeaderboardListener* listener);

    void GetScoresForLeaderboard(const std::vector<std::string>& idTypes, const std::vector<ScoreId>& scores,
                                 uint32_t count, uint32_t skip);
    void GetScoresForLeaderboard(const std::vector<std::string>& idTypes, const ScoreId& score, uint32_t count,
                                 uint32_t skip);
    void GetLeaderboardScores(const std::string& idType, const std::vector<std::string>& userIds,
                              const std::vector<ScoreId>& scores);
    void SetLeaderboardScores(const std::string& userName, const std::string& idType, const std::string& userId,
                              const std::vector<LeaderboardScore>& scores);
    void GetLeaderboardAttachment(const std::string& idType, const std::string& userId, const ScoreId& score);

    bool IsIdle() const { return m_uBusy == 0; }
    const std::string& GetTableName() const { return m_tableName; }

    static std::recursive_mutex ms_safeMutex;

private:
    explicit KeLeaderboardManager(const KeLeaderboardParams& params);
    ~KeLeaderboardManager() override;

    void OnLeaderboardSetScoresSuccess(const std::string& idType, const std::string& userId,
                                       const std::vector<ScoreId>& saved) override;
    void OnLeaderboardSetScoresFailure(const std::string& idType, const std::string& userId) override;
    void OnLeaderboardGetScoresSuccess(const std::string& idType, const std::vector<UserLeaderboardData>& rows) override;
    void OnLeaderboardGetScoresFailure() override;
    void OnLeaderboardGetScoresForLeaderboardSuccess(const std::vector<UserLeaderboardData>& rows) override;
    void OnLeaderboardGetScoresForLeaderboardFailure() override;
    void OnLeaderboardGetAttachmentSuccess(const std::string& idType, const std::string& userId,
                                           const std::string& scoreName, LeaderboardAttachment& attachment) override;
    void OnLeaderboardGetAttachmentFailure(const std::string& idType, const std::string& userId,
                                           const std::string& scoreName) override;

    // Clears busy, then calls f on each listener by index while the index is
    // below the current count.
    template <typename F>
    void FanOut(F f);

    std::vector<KeLeaderboardListener*> m_listeners;
    std::string m_name;
    std::string m_clientKeyCopy;
    std::string m_applicationIdCopy;
    uint32_t m_uBusy;
};

extern KeLeaderboardManager* g_pKeLeaderboardManager;
