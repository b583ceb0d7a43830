#pragma once

#include "engine/online/KeLeaderboardTypes.h"
#include "engine/online/KeObjectStore.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct KeLeaderboardParams;

// The backend half of the leaderboard service: turns each request into
// queries and saves on the object store's "Master"-style table, and the
// answers back into rows. A request's steps run in order on one worker
// thread that owns the store; its completion is posted to KeOnlineMainQueue,
// so the service fans it out on the game thread. A request that has not
// completed within the time-out ends in its failure completion, and its late
// answer is dropped; after the service closes, nothing completes.
class KeLeaderboardManagerPlatform
{
public:
    using StoreFactory = std::function<std::unique_ptr<KeObjectStore>()>;

    // The store the next Open uses (made on the worker thread). Without one
    // every request fails.
    static void SetStoreFactory(StoreFactory factory);
    static void SetRequestTimeout(std::chrono::milliseconds timeout);

    static const char* const POSTFIX_ID_COLUMN_NAME;
    // Rows asked of a users' query (the store's default page).
    static const uint32_t k_MAX_ROWS = 1000;

    std::string GetUserIdTableColumnName(const std::string& idType) const;

    // Drains the main queue (game thread) until every request submitted before
    // the call has completed or timed out; requests their completions submit
    // are not waited for. Headless runs call it before each frame, so that an
    // answer lands in the frame after its request however loaded the machine
    // is, and keyed input meets the same screens every run. False when the
    // wait itself ran out.
    bool WaitForAnswers() const;

protected:
    KeLeaderboardManagerPlatform();
    virtual ~KeLeaderboardManagerPlatform();

    void Open(const KeLeaderboardParams& params);
    // Joins the worker; requests not run yet are dropped.
    void Shutdown();

    void GetScoresForLeaderboard(const std::vector<std::string>& idTypes, const ScoreId& score, uint32_t count,
                                 uint32_t skip) const;
    void GetScoresForLeaderboard(const std::vector<std::string>& idTypes, const std::vector<ScoreId>& scores,
                                 uint32_t count, uint32_t skip) const;
    void GetLeaderboardScores(const std::string& idType, const std::vector<std::string>& userIds,
                              const std::vector<ScoreId>& scores) const;
    void SetLeaderboardScores(const std::string& userName, const std::string& idType, const std::string& userId,
                              const std::vector<LeaderboardScore>& scores) const;
    void GetLeaderboardAttachment(const std::string& idType, const std::string& userId, const ScoreId& score);

    // The service's completions (game thread).
    virtual void OnLeaderboardSetScoresSuccess(const std::string& idType, const std::string& userId,
                                               const std::vector<ScoreId>& saved) = 0;
    virtual void OnLeaderboardSetScoresFailure(const std::string& idType, const std::string& userId) = 0;
    virtual void OnLeaderboardGetScoresSuccess(const std::string& idType, const std::vector<UserLeaderboardData>& rows) = 0;
    virtual void OnLeaderboardGetScoresFailure() = 0;
    virtual void OnLeaderboardGetScoresForLeaderboardSuccess(const std::vector<UserLeaderboardData>& rows) = 0;
    virtual void OnLeaderboardGetScoresForLeaderboardFailure() = 0;
    virtual void OnLeaderboardGetAttachmentSuccess(const std::string& idType, const std::string& userId,
                                                   const std::string& scoreName, LeaderboardAttachment& attachment) = 0;
    virtual void OnLeaderboardGetAttachmentFailure(const std::string& idType, const std::string& userId,
                                                   const std::string& scoreName) = 0;

    std::string m_tableName;
    std::string m_clientKey;
    std::string m_applicationId;

private:
    // The row's kind: the first listed kind whose id column holds a value; "none" without.
    void GetParseObjectUserIdType(const std::vector<std::string>& idTypes, const KeStoreRow* row,
                                  std::string& outType) const;
    void ConvertParseObjectToLeaderboardUserDataWithoutAttachment(const KeStoreRow& row, const std::string& idColumn,
                                                                  const std::vector<ScoreId>& scores,
                                                                  UserLeaderboardData& out) const;
    static void GetScoreFromParseScore(LeaderboardScore& out, const KeStoreValue& value, const ScoreId& id);

    // Queues work for the worker; what it returns runs on the game thread as
    // the request's completion, unless onTimeOut (game thread) ran first
    // because no answer came in time.
    using Work = std::function<std::function<void()>(KeObjectStore*)>;
    void Submit(Work work, std::function<void()> onTimeOut) const;
    void WorkerMain();
    void CheckTimeOuts();

    struct Job
    {
        uint64_t m_uId;
        Work m_work;
    };
    struct Pending
    {
        std::chrono::steady_clock::time_point m_deadline;
        std::function<void()> m_onTimeOut;
    };

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_wake;
    mutable std::deque<Job> m_jobs;
    mutable std::map<uint64_t, Pending> m_pending;
    mutable uint64_t m_uNextId = 1;
    bool m_bStop = false;
    std::thread m_worker;
    std::unique_ptr<KeObjectStore> m_pStore;
    StoreFactory m_factory;
    std::chrono::milliseconds m_timeout;
    uint32_t m_uTicker = 0;
    // Changes on every close, so answers of an earlier instance are dropped.
    uint64_t m_uGeneration;
};
