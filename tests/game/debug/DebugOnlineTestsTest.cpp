/*
 * Drives the online debug bench by mode number, as a menu press would, and checks the result line
 * that mode leaves behind. A press sends a request to the leaderboard or social service. The
 * answer waits on the main queue until Settle or SettleUntil drains it, so a test can look at a
 * line both before and after its answer. The result lines are static and outlive any bench, so
 * SetUp resets them. QuerySpy sits between the leaderboard service and its store, and Ear listens
 * beside the bench, to show what was asked and answered.
 */
#include "game/debug/DebugOnlineTests.h"

#include "engine/online/KeLeaderboardManager.h"
#include "engine/online/KeObjectStore.h"
#include "engine/online/KeObjectStoreServer.h"
#include "engine/online/KeOnlineMainQueue.h"
#include "engine/online/KeOnlineProfile.h"
#include "engine/online/KeSocialManager.h"

#include "tests/engine/online/KeTestServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The benches run against the leaderboard service on each store: a SQLite
// table in a scratch folder, and a table of its own on the hosted table
// server the test script starts (every query recorded on the way), with the
// social service reading a profile file in the scratch folder.
namespace
{
// Forwards its overridden calls to the wrapped store and notes the queries passing through Find.
// The service's store factory makes the spy, so a test has no pointer to it and reads the static
// list instead.
struct QuerySpy : KeObjectStore
{
    explicit QuerySpy(std::unique_ptr<KeObjectStore> inner) : m_inner(std::move(inner)) {}
    bool Connect(std::string& e) override { return m_inner->Connect(e); }
    bool Find(const KeStoreQuery& q, std::vector<KeStoreRow>& r, std::string& e) override
    {
        {
            // The lock covers the append alone. The wrapped Find runs after it is released, so a
            // slow query does not hold the mutex.
            std::lock_guard<std::mutex> lock(s_mutex);
            s_queries.push_back(q);
        }
        return m_inner->Find(q, r, e);
    }
    bool SaveRow(const std::string& t, KeStoreRow& r, std::string& e) override { return m_inner->SaveRow(t, r, e); }
    bool SaveFile(const std::string& n, const std::vector<uint8_t>& b, std::string& id, std::string& e) override
    {
        return m_inner->SaveFile(n, b, id, e);
    }
    bool FetchFile(const std::string& id, std::vector<uint8_t>& b, std::string& e) override
    {
        return m_inner->FetchFile(id, b, e);
    }
    std::unique_ptr<KeObjectStore> m_inner;
    static inline std::mutex s_mutex;
    // Shared by all spies and kept across tests, so it must be cleared before a test relies on its
    // contents.
    static inline std::vector<KeStoreQuery> s_queries;
};

// Hears the leaderboard answers beside the bench: the id kind each read was for.
struct Ear : KeLeaderboardListener
{
    // Counts successful uploads. A failed one is not counted, so a wait for a given number of sets
    // runs into its timeout if an upload fails.
    void OnLeaderboardSetScoresSuccess(const std::string&, const std::string&, const std::vector<ScoreId>&) override
    {
        ++m_sets;
    }
    void OnLeaderboardSetScoresFailure(const std::string&, const std::string&) override {}
    // Notes one entry per answer, even when the data is empty, so reads that find no scores still
    // show which kind of user was asked for.
    void OnLeaderboardGetScoresSuccess(const std::string& idType, const std::vector<UserLeaderboardData>&) override
    {
        m_idTypes.push_back(idType);
    }
    void OnLeaderboardGetScoresFailure() override {}
    void OnLeaderboardGetScoresForLeaderboardSuccess(const std::vector<UserLeaderboardData>&) override {}
    void OnLeaderboardGetScoresForLeaderboardFailure() override {}
    void OnLeaderboardGetAttachmentSuccess(const std::string&, const std::string&, const std::string&,
                                           LeaderboardAttachment&) override
    {
    }
    void OnLeaderboardGetAttachmentFailure(const std::string&, const std::string&, const std::string&) override {}
    std::vector<std::string> m_idTypes;
    unsigned int m_sets = 0;
};

class DebugOnlineTestsTest : public ::testing::TestWithParam<const char*>
{
protected:
    void SetUp() override
    {
        // mkdtemp overwrites the six X's in place, so the pattern has to be a writable array and
        // not a string literal.
        char pattern[] = "/tmp/kedebug-online-XXXXXX";
        m_dir = mkdtemp(pattern);
        if (std::string(GetParam()) == "server")
        {
            std::string error;
            m_pServer = KeSharedTestServer(error);
            // A fatal failure here ends SetUp and skips the test body, but TearDown still runs.
            ASSERT_NE(m_pServer, nullptr) << error;
            m_table = KeNextTestServerTable();
        }
        QuerySpy::s_queries.clear();
        OpenLeaderboard("installation.txt");
        WriteProfile("social-id me1\nsocial-name Tester Me\nsocial-friend f1 Ann\nsocial-friend f2 Boris\n");
        KeOnlineProfile::SetPath(m_dir + "/online-profile.txt");
        KeSocialParams social;
        social.m_applicationId = "1234567890123456";
        KeSocialManager::Open(social);
        DebugOnlineTests::ResetResults();
        m_bench = std::make_unique<DebugOnlineTests>();
        // The bench attaches last, once both services are open for it to listen to.
        m_bench->Attach();
    }
    void TearDown() override
    {
        // The bench goes while the services it listens to are still open. The queue is cleared
        // after both have closed, so answers they left there cannot run in the next test. The
        // folder goes last, as the services keep their files in it.
        m_bench.reset();
        KeSocialManager::Close();
        KeLeaderboardManager::Close();
        KeOnlineMainQueue::Clear();
        KeLeaderboardManagerPlatform::SetStoreFactory(nullptr);
        KeOnlineProfile::SetPath("");
        std::filesystem::remove_all(m_dir);
    }

    // The service as the installation whose credentials are in that file.
    void OpenLeaderboard(const char* credentials)
    {
        // The database path is the same for whichever credentials file is given, so two
        // installations opened one after the other see the same rows.
        const std::string db = m_dir + "/table.db", user = m_dir + "/" + credentials;
        const KeTestServer* server = m_pServer;
        // The factory outlives this call, so it captures the paths by value. Both branches return
        // the same spy type because a lambda's return type is deduced from all its returns.
        KeLeaderboardManagerPlatform::SetStoreFactory([db, user, server] {
            if (!server)
                return std::make_unique<QuerySpy>(KeCreateSqliteObjectStore(db, user));
            std::unique_ptr<KeObjectStore> store = KeCreateServerObjectStore(server->Url(0), user);
            // The keys go to the bare store before it is wrapped, since QuerySpy does not override
            // this call.
            store->SetApplicationKeys(server->ApplicationId(), server->ClientKey());
            return std::make_unique<QuerySpy>(std::move(store));
        });
        KeLeaderboardParams params;
        params.m_name = m_pServer ? m_table.c_str() : "Master";
        KeLeaderboardManager::Open(params);
        // Added on each opening, so the ear also hears the services that a test closes and reopens
        // halfway through.
        g_pKeLeaderboardManager->AddListener(&m_ear);
    }
    // The temporary stream truncates the file and closes it at the end of the statement, so the
    // new profile is complete on disk when this returns.
    void WriteProfile(const std::string& text) { std::ofstream(m_dir + "/online-profile.txt") << text; }
    // Runs the game thread's queue until the service is idle again (the
    // answer to the one request in flight is in).
    static void Settle()
    {
        // Social answers are covered by the pending count, as the idle check looks at the
        // leaderboard service alone. A closed service counts as idle. On a timeout the assertion
        // leaves this helper but not the calling test, which goes on with its own checks.
        ASSERT_TRUE(KeOnlineMainQueue::DrainUntil(
            [] {
                return (!g_pKeLeaderboardManager || g_pKeLeaderboardManager->IsIdle()) &&
                       KeOnlineMainQueue::GetPendingCount() == 0;
            },
            std::chrono::milliseconds(20000)));
        KeOnlineMainQueue::Drain();
    }
    // The same until done says so: requests sent back to back clear the busy
    // flag with their first answer.
    static void SettleUntil(const std::function<bool()>& done)
    {
        ASSERT_TRUE(KeOnlineMainQueue::DrainUntil(done, std::chrono::milliseconds(20000)));
    }
    // Reads the static result line without a bench, so it also works after the bench has been
    // destroyed.
    static std::string Social(unsigned int mode)
    {
        KeStringT<char> text;
        DebugOnlineTests::GetSocialModeText(mode, text);
        return text.GetText();
    }
    static std::string Board(unsigned int mode)
    {
        KeStringT<char> text;
        DebugOnlineTests::GetLeaderboardModeText(mode, text);
        return text.GetText();
    }

    std::string m_dir;
    KeTestServer* m_pServer = nullptr;
    std::string m_table;
    Ear m_ear;
    std::unique_ptr<DebugOnlineTests> m_bench;
};
} // namespace

TEST_P(DebugOnlineTestsTest, TestDataIsTwelveUsersWithTwoHundredScoresEach)
{
    const std::vector<ScoreId>& ids = m_bench->GetScoreIds();
    ASSERT_EQ(ids.size(), 200u);
    EXPECT_EQ(ids[0].m_name, "test0");
    EXPECT_EQ(ids[199].m_name, "test199");
    // Even ids have type 1 and are read with GetInt below, odd ids have type 0 and are read with
    // GetFloat.
    for (unsigned int i = 0; i < 200; ++i)
        EXPECT_EQ(ids[i].m_uType, (i % 2) ? 0u : 1u) << i;
    EXPECT_EQ(m_bench->GetUserIds(), (std::vector<std::string>{"T12", "T34", "T56", "T78"}));
    EXPECT_EQ(m_bench->GetUserIdTypes(), (std::vector<std::string>{"Facebook", "Google", "iOS"}));

    const std::vector<UserLeaderboardData>& users = m_bench->GetUsers();
    ASSERT_EQ(users.size(), 12u);
    const char* kinds[] = {"Facebook", "Google", "iOS"};
    const char* names[] = {"Tester 1", "Tester 2", "Tester 3", "Tester 4"};
    const char* userIds[] = {"T12", "T34", "T56", "T78"};
    // Users are grouped by id kind, four testers to a kind: u = 6 is kinds[1] and names[2], the
    // Google user Tester 3 with id T56.
    for (unsigned int u = 0; u < 12; ++u)
    {
        SCOPED_TRACE(u);
        EXPECT_EQ(users[u].m_idType, kinds[u / 4]);
        EXPECT_EQ(users[u].m_name, names[u % 4]);
        EXPECT_EQ(users[u].m_userId, userIds[u % 4]);
        ASSERT_EQ(users[u].m_scores.size(), 200u);
        // The two walks run on across users, and come out the same for each.
        const int32_t ints[] = {0, -1, 999999, 1024};
        const float floats[] = {1.0f, 0.0f, 12345.6789f, 123.456f};
        // Each walk fills 100 of a user's 200 scores, which is 25 whole rounds of four values, so
        // it is back at its first value for the next user. For example s = 6 gives ints[3], 1024,
        // and s = 7 gives floats[3], 123.456.
        for (unsigned int s = 0; s < 200; ++s)
        {
            const LeaderboardScore& score = users[u].m_scores[s];
            EXPECT_EQ(score.m_id.m_name, ids[s].m_name);
            EXPECT_TRUE(score.m_attachment.empty());
            if (s % 2 == 0)
                EXPECT_EQ(score.GetInt(), ints[(s / 2) % 4]) << s;
            else
                EXPECT_EQ(score.GetFloat(), floats[(s / 2) % 4]) << s;
        }
    }
}

TEST_P(DebugOnlineTestsTest, LinesStartAtNoneAndAPressResetsItsOwn)
{
    for (unsigned int m = 0; m < DebugOnlineTests::k_SOCIAL_MODE_COUNT; ++m)
        EXPECT_EQ(Social(m), std::string(DebugOnlineTests::k_FacebookTestModeNames[m]) + " - None");
    for (unsigned int m = 0; m < DebugOnlineTests::k_LEADERBOARD_MODE_COUNT; ++m)
        EXPECT_EQ(Board(m), std::string(DebugOnlineTests::k_LeaderboardTestModeNames[m]) + " - None");
    // Modes 0 to 7 and 0 to 4 exist, so 8 and 5 are the first past the end and give an empty text.
    EXPECT_EQ(Social(8), "");
    EXPECT_EQ(Board(5), "");

    DebugOnlineTests::leaderboardTestResultStrings[2] = "Failed";
    DebugOnlineTests::leaderboardTestResultStrings[3] = "Failed";
    m_bench->RunLeaderboardTest(3);
    // The queue has not been drained yet, so this is the press's own reset and not an answer.
    EXPECT_EQ(Board(3), "Get Score Attachment For User Id - None");
    EXPECT_EQ(Board(2), "Set Scores For User Id - Failed") << "only the pressed mode is reset";
    // Modes past the end do nothing.
    m_bench->RunLeaderboardTest(5);
    m_bench->RunSocialTest(8);
    Settle();
}

TEST_P(DebugOnlineTestsTest, UserScoreReadsWalkTheTwelveUsersAndStartOver)
{
    // Thirteen presses are one more than there are users, so the last must ask for the first user
    // again. Settling after each keeps the answers in press order.
    for (unsigned int press = 0; press < 13; ++press)
    {
        m_bench->RunLeaderboardTest(0);
        Settle();
    }
    const std::vector<std::string> expected = {"Facebook", "Facebook", "Facebook", "Facebook", "Google",
                                               "Google",   "Google",   "Google",   "iOS",      "iOS",
                                               "iOS",      "iOS",      "Facebook"};
    EXPECT_EQ(m_ear.m_idTypes, expected);
    // Nothing was uploaded in this test, and a read that finds nobody still counts as a success.
    EXPECT_EQ(Board(0), "Get Scores For User Ids - Success - 0 user scores retrieved");
}

TEST_P(DebugOnlineTestsTest, UploadsReportOnLineTwoAndTheLeaderboardReadsRankTenByEachScore)
{
    m_bench->RunLeaderboardTest(2);
    EXPECT_EQ(Board(2), "Set Scores For User Id - None");
    Settle();
    EXPECT_EQ(Board(2), "Set Scores For User Id - Success - 200 scores set");

    DebugOnlineTests::leaderboardTestResultStrings[2] = "stale";
    m_bench->RunLeaderboardTest(4);
    // One set from the press of mode 2 above, plus one for each of the twelve users of mode 4.
    SettleUntil([this] { return m_ear.m_sets == 1u + 12u; });
    EXPECT_EQ(Board(4), "Set All Test Scores - None") << "no answer writes line 4";
    EXPECT_EQ(Board(2), "Set Scores For User Id - Success - 200 scores set");

    // Successive presses move to the next score id, so the first ranks by test0 and the second by
    // test1.
    for (const char* ranked : {"test0", "test1"})
    {
        QuerySpy::s_queries.clear();
        m_bench->RunLeaderboardTest(1);
        Settle();
        ASSERT_FALSE(QuerySpy::s_queries.empty());
        const KeStoreQuery& query = QuerySpy::s_queries.back();
        EXPECT_EQ(query.m_limit, 10);
        EXPECT_EQ(query.m_uSkip, 0u);
        EXPECT_EQ(query.m_orderKey, ranked);
        // Twelve users hold the score by now, but the limit of ten caps the answer.
        EXPECT_EQ(Board(1), "Get Scores For Leaderboard - Success - 10 scores retrieved");
    }
}

TEST_P(DebugOnlineTestsTest, AttachmentsShowTheBytesThereAre)
{
    // The test scores carry none.
    m_bench->RunLeaderboardTest(2);
    Settle();
    m_bench->RunLeaderboardTest(3);
    Settle();
    EXPECT_EQ(Board(3), "Get Score Attachment For User Id - Failed");

    // Another client stores attachments under the next test users' ids.
    struct Case
    {
        std::vector<uint8_t> m_bytes;
        const char* m_shown;
    };
    // The first case has seven bytes and shows five, the second has three and shows them all. The
    // 200 and 255 would come out negative if bytes were printed as signed.
    const Case cases[] = {
        {{7, 200, 0, 255, 1, 9, 9}, "Success - data 7,200,0,255,1"},
        {{42, 0, 3}, "Success - data 42,0,3"},
    };
    // The next press asks for Tester 2 (Facebook) by test1, then Tester 3 by test2.
    const char* users[] = {"T34", "T56"};
    const char* scores[] = {"test1", "test2"};
    for (unsigned int i = 0; i < 2; ++i)
    {
        LeaderboardScore score;
        // The type must match the bench's own ids, where odd test1 has type 0 and even test2 has
        // type 1.
        score.m_id = ScoreId(scores[i], i == 0 ? 0u : 1u);
        score.m_uValue = 5;
        score.m_attachment = cases[i].m_bytes;
        KeLeaderboardManager::Close();
        // Switching credentials makes this a different installation writing to the same table. The
        // bench's own installation is reopened below to read the result.
        OpenLeaderboard(i == 0 ? "other-a.txt" : "other-b.txt");
        g_pKeLeaderboardManager->SetLeaderboardScores("Other", "Facebook", users[i], {score});
        Settle();
        KeLeaderboardManager::Close();
        OpenLeaderboard("installation.txt");
        // The service the bench was attached to has been closed, so it must attach again to hear
        // the new one. Keeping the same bench keeps its place in the walk over users and scores.
        m_bench->Detach();
        m_bench->Attach();
        m_bench->RunLeaderboardTest(3);
        Settle();
        EXPECT_EQ(Board(3), std::string("Get Score Attachment For User Id - ") + cases[i].m_shown);
    }
}

TEST_P(DebugOnlineTestsTest, SocialModesAnswerAtOnceOrWhenTheServiceDoes)
{
    // No Settle is needed here: modes 1 and 4 write their line during the call itself.
    m_bench->RunSocialTest(1);
    EXPECT_EQ(Social(1), "IsLoggedIn - False");
    m_bench->RunSocialTest(4);
    EXPECT_EQ(Social(4), "HasPublishPermissions - False");

    m_bench->RunSocialTest(0);
    EXPECT_EQ(Social(0), "Login - None") << "until the answer comes";
    Settle();
    EXPECT_EQ(Social(0), "Login - Log in success");
    m_bench->RunSocialTest(1);
    EXPECT_EQ(Social(1), "IsLoggedIn - True");

    m_bench->RunSocialTest(2);
    m_bench->RunSocialTest(3);
    Settle();
    EXPECT_EQ(Social(2), "RequestUser - Request user succcess : Tester Me");
    EXPECT_EQ(Social(3), "Request Friends - Request friends success : 2 friends");

    // Permissions and shares write nothing of their own.
    m_bench->SetShareDetails({"KestaVuvaz2", "https://example.invalid/page", "https://example.invalid/icon.png"});
    m_bench->RunSocialTest(5);
    m_bench->RunSocialTest(6);
    Settle();
    EXPECT_EQ(Social(5), "RequestPublishPermissions - None");
    EXPECT_EQ(Social(6), "SharePost - None");

    // After mode 7 the login check is back to False, which also lets the login below start from a
    // logged out state.
    m_bench->RunSocialTest(7);
    Settle();
    m_bench->RunSocialTest(1);
    EXPECT_EQ(Social(1), "IsLoggedIn - False");

    // The profile is replaced while the service is open, and the next login already follows the
    // new file.
    WriteProfile("social-id me1\nsocial-name Tester Me\nsocial-login cancelled\n");
    m_bench->RunSocialTest(0);
    Settle();
    EXPECT_EQ(Social(0), "Login - Log in failure : Cancelled");
}

TEST_P(DebugOnlineTestsTest, ADestroyedOrDetachedBenchHearsNothing)
{
    // Answers still queued when the bench goes reach only those still listening.
    m_bench->RunLeaderboardTest(2);
    m_bench->RunSocialTest(0);
    // Both requests are out but their answers have not run, so the bench disappears with answers
    // still due.
    m_bench.reset();
    Settle();
    // The upload itself went through and its answer was delivered, so the untouched line below
    // means the bench was not called.
    EXPECT_EQ(m_ear.m_sets, 1u);
    EXPECT_EQ(Board(2), "Set Scores For User Id - None");
    EXPECT_EQ(Social(0), "Login - None");

    // Detached, a bench's requests are answered to others only; attached twice, once.
    DebugOnlineTests bench;
    bench.RunLeaderboardTest(2);
    Settle();
    EXPECT_EQ(Board(2), "Set Scores For User Id - None");
    bench.Attach();
    bench.Attach();
    DebugOnlineTests::leaderboardTestResultStrings[0] = "x";
    bench.RunLeaderboardTest(0);
    Settle();
    // One user is found because uploads earlier in this test stored scores. The walk test uploads
    // nothing and reads 0.
    EXPECT_EQ(Board(0), "Get Scores For User Ids - Success - 1 user scores retrieved");
    // Attaching a second time leaves this at 1, so the single Detach below is enough to undo both.
    EXPECT_EQ(bench.IsAttached(), 1u);
    bench.Detach();
    EXPECT_EQ(bench.IsAttached(), 0u);
}

// The lambda turns the store name into the test name's suffix, such as /sqlite. The names must be
// unique and free of punctuation for gtest to accept them.
INSTANTIATE_TEST_SUITE_P(Stores, DebugOnlineTestsTest, ::testing::Values("sqlite", "server"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });
