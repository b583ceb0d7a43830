/*
 * Drives the leaderboard manager against a fake store, so that answers, delays and time-outs are
 * under the test's control. A request goes to a worker, which calls GateStore::Find; the
 * completion then passes through KeOnlineMainQueue and reaches the listeners when the test drains
 * the queue or waits. Named listeners write to one shared log, whose order is what the tests
 * compare. The store factory and the time-out are set before Open, and tests that change either
 * one close the manager and open it again.
 */
#include "KeOnlineTestSupport.h"

#include <atomic>
#include <condition_variable>
#include <thread>

namespace
{
// A store that answers every query with no rows, or holds the worker until released.
struct GateStore : KeObjectStore
{
    bool Connect(std::string&) override { return true; }
    bool Find(const KeStoreQuery&, std::vector<KeStoreRow>& rows, std::string&) override
    {
        std::unique_lock<std::mutex> lock(s_mutex);
        // Waiting gives the mutex up, so Release can take it and clear the flag. The condition is
        // tested again on each wake-up.
        s_wake.wait(lock, [] { return !s_bHold; });
        rows.clear();
        return true;
    }
    bool SaveRow(const std::string&, KeStoreRow&, std::string&) override { return true; }
    bool SaveFile(const std::string&, const std::vector<uint8_t>&, std::string&, std::string&) override { return true; }
    bool FetchFile(const std::string&, std::vector<uint8_t>&, std::string&) override { return true; }
    static void Release()
    {
        {
            std::lock_guard<std::mutex> lock(s_mutex);
            s_bHold = false;
        }
        // Called after the lock is released, so a woken worker does not run straight into a mutex
        // that is still held.
        s_wake.notify_all();
    }
    // Shared by all stores because the factory creates them inside the manager, and the tests hold
    // no pointer to one.
    static inline std::mutex s_mutex;
    static inline std::condition_variable s_wake;
    static inline bool s_bHold = false;
};

struct Named : KeLeaderboardListener
{
    // Listeners share the log by reference, which is what makes their relative order visible.
    Named(const char* name, std::vector<std::string>& log) : m_name(name), m_log(log) {}
    void Note(const char* what) { m_log.push_back(m_name + ":" + what); }
    void OnLeaderboardSetScoresSuccess(const std::string&, const std::string&, const std::vector<ScoreId>&) override {}
    void OnLeaderboardSetScoresFailure(const std::string&, const std::string&) override {}
    void OnLeaderboardGetScoresSuccess(const std::string&, const std::vector<UserLeaderboardData>&) override
    {
        Note("ok");
        if (m_bChain)
        {
            // Cleared before the new request is made, or each completion would ask for another
            // without end.
            m_bChain = false;
            g_pKeLeaderboardManager->GetLeaderboardScores("iOS", {"x"}, {});
        }
    }
    void OnLeaderboardGetScoresFailure() override { Note("failed"); }
    void OnLeaderboardGetScoresForLeaderboardSuccess(const std::vector<UserLeaderboardData>&) override {}
    void OnLeaderboardGetScoresForLeaderboardFailure() override {}
    void OnLeaderboardGetAttachmentSuccess(const std::string&, const std::string&, const std::string&,
                                           LeaderboardAttachment&) override {}
    void OnLeaderboardGetAttachmentFailure(const std::string&, const std::string&, const std::string&) override {}
    std::string m_name;
    std::vector<std::string>& m_log;
    bool m_bChain = false;
};

class LeaderboardServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        GateStore::s_bHold = false;
        // Comes before Open, which would otherwise start a manager without this store.
        KeLeaderboardManagerPlatform::SetStoreFactory([] { return std::make_unique<GateStore>(); });
        KeLeaderboardManager::Open(KeLeaderboardParams());
    }
    void TearDown() override
    {
        // A worker still held in Find could not finish, so it is let go before Close.
        GateStore::Release();
        KeLeaderboardManager::Close();
        // Drops completions that are still queued, so they do not run in the next test.
        KeOnlineMainQueue::Clear();
        KeLeaderboardManagerPlatform::SetStoreFactory(nullptr);
        // The time-out and the factory outlive the manager, so a test's short time-out would
        // otherwise carry over to later tests.
        KeLeaderboardManagerPlatform::SetRequestTimeout(std::chrono::milliseconds(30000));
    }
    std::vector<std::string> m_log;
    LogCapture m_capture;
};

TEST_F(LeaderboardServiceTest, FanOutOrderDuplicatesRemovalAndARequestFromACallback)
{
    Named a("a", m_log), b("b", m_log), c("c", m_log);
    KeLeaderboardManager& service = *g_pKeLeaderboardManager;
    service.AddListener(&a);
    service.AddListener(&b);
    // A listener added twice is called twice: the list is a, b, a, c and becomes a, c, a once b is
    // removed.
    service.AddListener(&a);
    service.AddListener(&c);
    service.RemoveListener(&b);  // c moves into b's place
    service.RemoveListener(&b);  // not registered: nothing
    a.m_bChain = true;
    EXPECT_TRUE(service.IsIdle());
    service.GetLeaderboardScores("iOS", {"x"}, {});
    EXPECT_FALSE(service.IsIdle());
    // One completion notifies the whole list before the condition is looked at again, so three
    // entries are there although the condition asks for one.
    ASSERT_TRUE(KeOnlineMainQueue::DrainUntil([&] { return !m_log.empty(); }, std::chrono::seconds(10)));
    EXPECT_EQ((std::vector<std::string>{"a:ok", "c:ok", "a:ok"}), m_log);
    EXPECT_FALSE(service.IsIdle()) << "the request made from the callback is still in flight";
    // Comes after the log check because the chained request adds entries of its own.
    ASSERT_TRUE(WaitIdle());
}

TEST_F(LeaderboardServiceTest, ARequestWithoutAnAnswerEndsInItsFailureAndTheLateAnswerIsDropped)
{
    KeLeaderboardManager::Close();
    KeLeaderboardManagerPlatform::SetRequestTimeout(std::chrono::milliseconds(100));
    KeLeaderboardManager::Open(KeLeaderboardParams());
    Named a("a", m_log);
    g_pKeLeaderboardManager->AddListener(&a);
    // Holds the worker inside Find, so only the time-out of 100 ms can end the request.
    GateStore::s_bHold = true;
    g_pKeLeaderboardManager->GetLeaderboardScores("iOS", {"x"}, {});
    ASSERT_TRUE(WaitIdle(std::chrono::seconds(10)));
    EXPECT_EQ((std::vector<std::string>{"a:failed"}), m_log);
    GateStore::Release();
    // The condition is never true, so the queue is drained for the full 300 ms and the late answer
    // has time to arrive.
    KeOnlineMainQueue::DrainUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ((std::vector<std::string>{"a:failed"}), m_log) << "no second completion";
}

// Headless frames wait for the answers asked for before them: one wait runs the
// request's completion but not the one its completion asked for, and a request
// the store never answers ends the wait with its time-out's failure.
TEST_F(LeaderboardServiceTest, WaitingForAnswersRunsEarlierRequestsOnlyAndEndsAtTheirTimeOut)
{
    Named a("a", m_log);
    g_pKeLeaderboardManager->AddListener(&a);
    EXPECT_TRUE(g_pKeLeaderboardManager->WaitForAnswers()) << "nothing in flight";
    a.m_bChain = true;
    g_pKeLeaderboardManager->GetLeaderboardScores("iOS", {"x"}, {});
    // The completion logs "a:ok" and starts the chained request, which this wait leaves in flight
    // for the next one.
    ASSERT_TRUE(g_pKeLeaderboardManager->WaitForAnswers());
    EXPECT_EQ((std::vector<std::string>{"a:ok"}), m_log);
    EXPECT_FALSE(g_pKeLeaderboardManager->IsIdle()) << "the chained request is the next frame's";
    ASSERT_TRUE(g_pKeLeaderboardManager->WaitForAnswers());
    EXPECT_EQ((std::vector<std::string>{"a:ok", "a:ok"}), m_log);
    EXPECT_TRUE(g_pKeLeaderboardManager->IsIdle());

    KeLeaderboardManager::Close();
    KeLeaderboardManagerPlatform::SetRequestTimeout(std::chrono::milliseconds(100));
    KeLeaderboardManager::Open(KeLeaderboardParams());
    // The new manager has no listeners, so a has to be added again.
    g_pKeLeaderboardManager->AddListener(&a);
    GateStore::s_bHold = true;
    g_pKeLeaderboardManager->GetLeaderboardScores("iOS", {"x"}, {});
    // The result is true for a time-out as well: it says that the request ended, not that it
    // succeeded.
    EXPECT_TRUE(g_pKeLeaderboardManager->WaitForAnswers());
    EXPECT_EQ((std::vector<std::string>{"a:ok", "a:ok", "a:failed"}), m_log);
}

TEST_F(LeaderboardServiceTest, AfterCloseCompletionsDoNothingAndASecondOpenKeepsTheFirst)
{
    KeLeaderboardManager* first = g_pKeLeaderboardManager;
    KeLeaderboardParams other;
    other.m_name = "Other";
    // A manager already exists, so these parameters are ignored and the table name stays empty.
    KeLeaderboardManager::Open(other);
    EXPECT_EQ(first, g_pKeLeaderboardManager);
    EXPECT_EQ("", g_pKeLeaderboardManager->GetTableName());

    Named a("a", m_log);
    g_pKeLeaderboardManager->AddListener(&a);
    g_pKeLeaderboardManager->GetLeaderboardScores("iOS", {"x"}, {});
    // Lets the answer reach the queue without running it, so that Close comes between the two.
    KeOnlineMainQueue::Wait(std::chrono::seconds(5));
    KeLeaderboardManager::Close();
    // A second Close finds no manager and does nothing.
    KeLeaderboardManager::Close();
    // Runs the queued completion now that its manager is gone; it must notice this and call no
    // listener.
    KeOnlineMainQueue::Drain();
    EXPECT_TRUE(m_log.empty());
}

TEST_F(LeaderboardServiceTest, WithoutAStoreEveryRequestFails)
{
    KeLeaderboardManager::Close();
    // Open still succeeds without a factory. The request is accepted, and its failure reaches the
    // listener as a normal completion.
    KeLeaderboardManagerPlatform::SetStoreFactory(nullptr);
    KeLeaderboardManager::Open(KeLeaderboardParams());
    Named a("a", m_log);
    g_pKeLeaderboardManager->AddListener(&a);
    g_pKeLeaderboardManager->GetLeaderboardScores("iOS", {"x"}, {});
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ((std::vector<std::string>{"a:failed"}), m_log);
}
}  // namespace
