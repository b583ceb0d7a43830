/*
 * Runs the leaderboard service end to end, once over an SQLite file and once over a hosted test
 * server, and checks both what a listener hears and what the table holds afterwards. A request
 * goes in through g_pKeLeaderboardManager, WaitIdle lets it finish, and the recorder then holds
 * the answer. Open puts a spy between the service and its store; tests steer that spy through
 * static switches, which have to be set before the request they affect. Stored rows are read back
 * through a separate store object, so those checks do not rely on the service's own reading path.
 */
#include "KeOnlineTestSupport.h"
#include "KeTestServer.h"

#include "engine/online/KeObjectStoreServer.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>

namespace
{
// What a listener heard, in order.
struct Recorder : KeLeaderboardListener
{
    // Grows through a whole test, even across a second Open, so tests look at back() for the
    // latest answer.
    std::vector<std::string> m_calls;
    std::vector<ScoreId> m_saved;
    // Filled by both the friends query and the rankings query, and left alone when either fails. A
    // test that expects no rows must clear it before asking, or it would see those of an earlier
    // request.
    std::vector<UserLeaderboardData> m_rows;
    std::vector<uint8_t> m_attachment;

    void OnLeaderboardSetScoresSuccess(const std::string& t, const std::string& u, const std::vector<ScoreId>& s) override
    {
        m_calls.push_back("set ok " + t + " " + u);
        m_saved = s;
    }
    void OnLeaderboardSetScoresFailure(const std::string& t, const std::string& u) override
    {
        m_calls.push_back("set failed " + t + " " + u);
    }
    void OnLeaderboardGetScoresSuccess(const std::string& t, const std::vector<UserLeaderboardData>& rows) override
    {
        m_calls.push_back("get ok " + t);
        m_rows = rows;
    }
    void OnLeaderboardGetScoresFailure() override { m_calls.push_back("get failed"); }
    void OnLeaderboardGetScoresForLeaderboardSuccess(const std::vector<UserLeaderboardData>& rows) override
    {
        m_calls.push_back("rankings ok");
        m_rows = rows;
    }
    void OnLeaderboardGetScoresForLeaderboardFailure() override { m_calls.push_back("rankings failed"); }
    void OnLeaderboardGetAttachmentSuccess(const std::string&, const std::string& u, const std::string& s,
                                           LeaderboardAttachment& a) override
    {
        m_calls.push_back("attachment ok " + u + " " + s);
        // Copies the bytes out of the pointer and size handed in, so the test can compare them
        // after the callback has returned.
        m_attachment.assign(a.m_pData, a.m_pData + a.m_uSize);
    }
    void OnLeaderboardGetAttachmentFailure(const std::string&, const std::string& u, const std::string& s) override
    {
        m_calls.push_back("attachment failed " + u + " " + s);
    }
};

// Passes everything to a real store, but can fail the nth file save, records
// the queries it was asked, and can answer as a hostile server would: more
// rows than it was asked for, or a file over the size any reply may have.
struct SpyStore : KeObjectStore
{
    explicit SpyStore(std::unique_ptr<KeObjectStore> inner) : m_inner(std::move(inner)) {}
    void SetApplicationKeys(const std::string& a, const std::string& k) override { m_inner->SetApplicationKeys(a, k); }
    bool Connect(std::string& e) override { return m_inner->Connect(e); }
    bool Find(const KeStoreQuery& q, std::vector<KeStoreRow>& r, std::string& e) override
    {
        // Noted before the real store is asked, so a query that fails is listed too.
        s_queries.push_back(q);
        if (!m_inner->Find(q, r, e))
            return false;
        // Adds copies of the first row up to the wanted count: 2 rows with a setting of 3 become
        // 3. An empty answer stays empty, since there is no r[0] to copy, and 0 turns the padding
        // off.
        if (s_uPadRowsTo && !r.empty())
            r.resize(s_uPadRowsTo, r[0]);
        return true;
    }
    bool SaveRow(const std::string& t, KeStoreRow& r, std::string& e) override { return m_inner->SaveRow(t, r, e); }
    bool SaveFile(const std::string& n, const std::vector<uint8_t>& b, std::string& id, std::string& e) override
    {
        // Counting starts at 1 because the increment comes first, so a setting of 0 fails nothing.
        // A refused file is not passed on, and the real store holds nothing of it.
        if (++m_uFiles == s_uFailFile)
        {
            e = "refused by the test";
            return false;
        }
        return m_inner->SaveFile(n, b, id, e);
    }
    bool FetchFile(const std::string& id, std::vector<uint8_t>& b, std::string& e) override
    {
        if (!m_inner->FetchFile(id, b, e))
            return false;
        // One byte over the limit is the smallest size that must be refused. The real bytes stay
        // in front and the added ones are 0xEE.
        if (s_bOversizedFiles)
            b.resize(k_MAX_FILE_BYTES + 1, 0xEE);
        return true;
    }
    std::unique_ptr<KeObjectStore> m_inner;
    // Belongs to one store object, so the count starts over with each store the factory makes.
    uint32_t m_uFiles = 0;
    // This switch and the ones below are static because the factory creates the spy for the
    // service, and a test never gets a pointer to it.
    static inline uint32_t s_uFailFile = 0;
    static inline size_t s_uPadRowsTo = 0;
    static inline bool s_bOversizedFiles = false;
    static inline std::vector<KeStoreQuery> s_queries;
};

// Pairs the id's second value 0 with a float, to be read back with GetFloat. Without an attachment
// the row gets a score column but no "_a" column.
LeaderboardScore Time(const char* name, float seconds, std::vector<uint8_t> attachment = {})
{
    LeaderboardScore s;
    s.m_id = ScoreId(name, 0);
    s.SetFloat(seconds);
    s.m_attachment = std::move(attachment);
    return s;
}

// Pairs the id's second value 1 with an integer, to be read back with GetInt. The value travels in
// an unsigned field, so a negative one wraps: -1 is held as 0xFFFFFFFF.
LeaderboardScore Packed(const char* name, int32_t value)
{
    LeaderboardScore s;
    s.m_id = ScoreId(name, 1);
    s.m_uValue = static_cast<uint32_t>(value);
    return s;
}

// The parameter of the suite. Each value is instantiated once at the end, so every test body below
// runs twice.
enum class Store
{
    File,
    Server,
};

// The table tests run against both stores: the SQLite file, and the hosted
// server with its two servers on one database: rows are written through the
// first and read back through the second.
class LeaderboardTableTest : public ::testing::TestWithParam<Store>
{
protected:
    void SetUp() override
    {
        // Static switches outlive a test, so they are put back here; otherwise a failure set by
        // one test would reach into the next.
        SpyStore::s_uFailFile = 0;
        SpyStore::s_uPadRowsTo = 0;
        SpyStore::s_bOversizedFiles = false;
        SpyStore::s_queries.clear();
        if (GetParam() == Store::Server)
        {
            std::string error;
            m_pServer = KeSharedTestServer(error);
            // A server that cannot be had fails the test instead of skipping it, and the return
            // from here keeps Open from running without one.
            ASSERT_NE(nullptr, m_pServer) << error;
            // Has to come before Open, which passes this name to the service. The file store needs
            // no name of its own per test, as its database lies in the test's own folder.
            m_table = KeNextTestServerTable();
        }
        Open(m_dir / "installation-a.txt");
    }
    void TearDown() override
    {
        KeLeaderboardManager::Close();
        // The factory holds a pointer to this fixture, so it must be gone before the fixture is
        // destroyed. The service is closed first because it works on a store which that factory
        // made.
        KeLeaderboardManagerPlatform::SetStoreFactory(nullptr);
        KeLeaderboardManagerPlatform::SetRequestTimeout(std::chrono::milliseconds(30000));
    }
    // A store of this test's kind, signed in as the installation whose
    // credentials live there; through the server's second instance when asked.
    std::unique_ptr<KeObjectStore> MakeStore(const std::string& credentials, size_t server = 0) const
    {
        // The server number has no meaning here: every file store of a test opens the same
        // table.db, which is how RawRows sees what the service wrote.
        if (!m_pServer)
            return KeCreateSqliteObjectStore(m_dir / "table.db", credentials);
        auto store = KeCreateServerObjectStore(m_pServer->Url(server), credentials);
        store->SetApplicationKeys(m_pServer->ApplicationId(), m_pServer->ClientKey());
        return store;
    }
    // Opens the service as the installation whose credentials live there.
    void Open(const std::string& credentials)
    {
        // Closing first lets a test call Open again halfway through to carry on as another
        // installation, with the same table and the same recorder.
        KeLeaderboardManager::Close();
        // Set before the service opens, so that its store is a spy. The credentials path is
        // captured by value because the factory is kept after this call has returned.
        KeLeaderboardManagerPlatform::SetStoreFactory(
            [this, credentials] { return std::make_unique<SpyStore>(MakeStore(credentials)); });
        KeLeaderboardParams params;
        params.m_name = m_table.c_str();
        if (m_pServer)
        {
            params.m_clientKey = m_pServer->ClientKey().c_str();
            params.m_applicationId = m_pServer->ApplicationId().c_str();
        }
        KeLeaderboardManager::Open(params);
        g_pKeLeaderboardManager->AddListener(&m_heard);
    }
    // The raw rows of the table, read as an outside reader would (through
    // the other server).
    std::vector<KeStoreRow> RawRows()
    {
        // Uses credentials of its own and no spy, so this read is neither padded nor listed in
        // s_queries, and it still works when a test has spoiled the service's credentials file.
        auto store = MakeStore(m_dir / "reader.txt", 1);
        KeStoreQuery q;
        q.m_table = m_table;
        std::vector<KeStoreRow> rows;
        std::string error;
        EXPECT_TRUE(store->Find(q, rows, error)) << error;
        return rows;
    }
    void Upload(const std::string& name, const std::string& type, const std::string& id,
                const std::vector<LeaderboardScore>& scores)
    {
        g_pKeLeaderboardManager->SetLeaderboardScores(name, type, id, scores);
        // Waits for the end of the request, not for its success, so tests of refused uploads use
        // this too and then check m_calls. A failed assertion here leaves only this helper; the
        // test itself runs on.
        ASSERT_TRUE(WaitIdle());
    }

    ScratchDir m_dir;
    Recorder m_heard;
    LogCapture m_log;
    KeTestServer* m_pServer = nullptr;
    std::string m_table = "Master";
};

TEST_P(LeaderboardTableTest, UploadMakesOneRowThenUpdatesItWithTheFloatsExactDouble)
{
    const std::vector<uint8_t> ghost = {1, 2, 3, 4, 5};
    // The first score carries an attachment and the second does not, which covers both cases in
    // one row. 0x25 is 37, the number looked for in the raw row below.
    Upload("Ann", "Facebook", "f1", {Time("ab1", 123.456f, ghost), Packed("ab1_c", 0x25)});
    ASSERT_EQ("set ok Facebook f1", m_heard.m_calls.back());
    ASSERT_EQ(2u, m_heard.m_saved.size());
    EXPECT_EQ("ab1_c", m_heard.m_saved[1].m_name);

    std::vector<KeStoreRow> rows = RawRows();
    ASSERT_EQ(1u, rows.size());
    const KeStoreRow& row = rows[0];
    EXPECT_EQ("f1", row.Find("facebookId")->m_text);
    EXPECT_EQ("Ann", row.Find("name")->m_text);
    // 123.456 has no exact float; the nearest is about 123.456001. Widening that to double loses
    // nothing, so an exact comparison is right here.
    EXPECT_EQ(static_cast<double>(123.456f), row.Find("ab1")->m_dNumber) << "the float's double, not 123.456's";
    EXPECT_EQ(37.0, row.Find("ab1_c")->m_dNumber);
    // An attachment lives in the same row, in a column named after its score with "_a" added, so
    // "ab1" gives "ab1_a".
    ASSERT_NE(nullptr, row.Find("ab1_a"));
    EXPECT_EQ(KeStoreValue::KIND_FILE, row.Find("ab1_a")->m_eKind);
    EXPECT_EQ(nullptr, row.Find("ab1_c_a"));

    Upload("Ann B", "Facebook", "f1", {Time("ab2", 70.0f)});
    rows = RawRows();
    ASSERT_EQ(1u, rows.size()) << "the second upload updates the row";
    EXPECT_EQ("Ann B", rows[0].Find("name")->m_text);
    EXPECT_NE(nullptr, rows[0].Find("ab1")) << "columns not written stay";

    g_pKeLeaderboardManager->GetLeaderboardAttachment("Facebook", "f1", ScoreId("ab1", 0));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ("attachment ok f1 ab1", m_heard.m_calls.back());
    EXPECT_EQ(ghost, m_heard.m_attachment);

    // Asks for more than there is: "nobody" has no row and "ab9" no column. Neither is an error;
    // one row with two of the three scores comes back.
    g_pKeLeaderboardManager->GetLeaderboardScores("Facebook", {"f1", "nobody"},
                                                  {ScoreId("ab1", 0), ScoreId("ab9", 0), ScoreId("ab1_c", 1)});
    ASSERT_TRUE(WaitIdle());
    ASSERT_EQ(1u, m_heard.m_rows.size());
    const UserLeaderboardData& data = m_heard.m_rows[0];
    EXPECT_EQ("Facebook", data.m_idType);
    EXPECT_EQ("f1", data.m_userId);
    ASSERT_EQ(2u, data.m_scores.size()) << "a missing column is absent";
    // The stored double came from this very float, so narrowing it again gives back the same bits
    // and no tolerance is needed.
    EXPECT_EQ(123.456f, data.m_scores[0].GetFloat());
    EXPECT_EQ("ab1_c", data.m_scores[1].m_id.m_name);
    EXPECT_EQ(0x25, data.m_scores[1].GetInt());

    // The line with 0 scores fits only the first upload, since f1 has a row from then on.
    for (const char* line : {"Successfully retrieved 0 scores.", "Attachment save success: ab1_a",
                             "Leaderboard user score save success: f1", "Successfully retrieved parse user score",
                             "Successfully retrieved 1 scores."})
        EXPECT_NE(0u, m_log.Count(line)) << line;
}

TEST_P(LeaderboardTableTest, OfDuplicateRowsOnlyTheFirstChangesAndANamelessRowGetsNoName)
{
    {
        // Writes past the service but with the same credentials file it was opened with, because
        // rows made by another installation could not be changed by the upload below.
        auto store = MakeStore(m_dir / "installation-a.txt");
        std::string error;
        for (int i = 0; i < 2; ++i)
        {
            // SaveRow takes the row by a reference it may write to, so each turn starts with a
            // fresh one and two separate rows result.
            KeStoreRow row;
            row.m_columns["iosId"] = KeStoreValue::Text("g1");
            row.m_columns["ab1"] = KeStoreValue::Number(90.0);
            ASSERT_TRUE(store->SaveRow(m_table, row, error)) << error;
        }
    }
    Upload("Gil", "iOS", "g1", {Time("ab1", 60.0f)});
    EXPECT_EQ(1u, m_log.Count("Duplicate entry found for user g1"));
    std::vector<KeStoreRow> rows = RawRows();
    ASSERT_EQ(2u, rows.size());
    // The upload's 60 lands in the row saved first; the second keeps its 90. Both rows are still
    // there, so duplicates are reported but not merged or removed.
    EXPECT_EQ(60.0, rows[0].Find("ab1")->m_dNumber);
    EXPECT_EQ(90.0, rows[1].Find("ab1")->m_dNumber);
    EXPECT_EQ(nullptr, rows[0].Find("name")) << "a row without a name keeps none";
}

TEST_P(LeaderboardTableTest, WhenTheSecondOfThreeAttachmentsFailsTwoScoresAreSaved)
{
    // Files are saved in the order of the scores, so the second save is the attachment of ab2.
    SpyStore::s_uFailFile = 2;
    Upload("Ann", "Facebook", "f1",
           {Time("ab1", 61.0f, {1}), Time("ab2", 62.0f, {2}), Time("ab3", 63.0f, {3})});
    ASSERT_EQ(2u, m_heard.m_saved.size());
    EXPECT_EQ("ab1", m_heard.m_saved[0].m_name);
    EXPECT_EQ("ab3", m_heard.m_saved[1].m_name);
    EXPECT_EQ(1u, m_log.Count("Attachment save failure: ab2_a"));
    const std::vector<KeStoreRow> rows = RawRows();
    ASSERT_EQ(1u, rows.size());
    // The score goes missing together with its attachment: no row may show a time whose file was
    // not stored. The third score is still saved, so one failure does not end the upload.
    EXPECT_EQ(nullptr, rows[0].Find("ab2"));
    EXPECT_EQ(nullptr, rows[0].Find("ab2_a"));
    EXPECT_NE(nullptr, rows[0].Find("ab3_a"));
}

TEST_P(LeaderboardTableTest, RankingsAskAtMostAThousandRowsInAscendingOrderWithSkip)
{
    // User f0 gets the first time, f1 the second and so on, and ab1_c holds the same index. In
    // ascending order of time the users are f1, f3, f2, f0, f4.
    const float times[] = {64.0f, 61.0f, 63.0f, 62.0f, 65.0f};
    for (int i = 0; i < 5; ++i)
        Upload("p", "Facebook", "f" + std::to_string(i), {Time("ab1", times[i]), Packed("ab1_c", i)});

    // Forgets whatever the uploads asked, so the single query counted below is the ranking's own.
    SpyStore::s_queries.clear();
    g_pKeLeaderboardManager->GetScoresForLeaderboard({"Facebook", "Google", "iOS"}, ScoreId("ab1", 0), 5000, 0);
    ASSERT_TRUE(WaitIdle());
    ASSERT_EQ(1u, SpyStore::s_queries.size());
    // The 5000 asked for is cut to 1000 before the store sees it.
    EXPECT_EQ(1000, SpyStore::s_queries[0].m_limit);
    EXPECT_EQ((std::vector<std::string>{"facebookId", "googleId", "iosId"}), SpyStore::s_queries[0].m_anyExists);
    EXPECT_EQ(1u, m_log.Count("onLeaderboardGetScoresForLeaderboard() query successfully retrieved 5 scores."));

    // Skipping f1 and taking two gives f3 with 62 and f2 with 63. The first id listed sets the
    // order: sorted by ab1_c, the same skip would give f1 and f2.
    g_pKeLeaderboardManager->GetScoresForLeaderboard({"Facebook"}, {ScoreId("ab1", 0), ScoreId("ab1_c", 1)}, 2, 1);
    ASSERT_TRUE(WaitIdle());
    ASSERT_EQ(2u, m_heard.m_rows.size());
    EXPECT_EQ("f3", m_heard.m_rows[0].m_userId);
    EXPECT_EQ(62.0f, m_heard.m_rows[0].m_scores[0].GetFloat());
    EXPECT_EQ(3, m_heard.m_rows[0].m_scores[1].GetInt());
    EXPECT_EQ("f2", m_heard.m_rows[1].m_userId);
}

TEST_P(LeaderboardTableTest, ARankingRowReportsTheFirstKindAskedOrNone)
{
    {
        auto store = MakeStore(m_dir / "installation-a.txt");
        std::string error;
        KeStoreRow both;
        // Has ids of two kinds. The request below names iOS first, so this row must come back as
        // i9 although its Facebook id is just as good.
        both.m_columns["facebookId"] = KeStoreValue::Text("f9");
        both.m_columns["iosId"] = KeStoreValue::Text("i9");
        both.m_columns["ab1"] = KeStoreValue::Number(50.0);
        KeStoreRow wrongKind;
        // The id column exists, so the row matches the query, but a number is not usable as an id
        // and the row is reported with kind "none" and an empty id.
        wrongKind.m_columns["iosId"] = KeStoreValue::Number(7.0);
        wrongKind.m_columns["ab1"] = KeStoreValue::Number(51.0);
        KeStoreRow textScore;
        textScore.m_columns["iosId"] = KeStoreValue::Text("i8");
        textScore.m_columns["ab1"] = KeStoreValue::Number(52.0);
        // No earlier row has an ab1_c column, so the server can still take it as text.
        textScore.m_columns["ab1_c"] = KeStoreValue::Text("not a number");
        // Must be the first save: its text iosId settles the kind of that column on the server,
        // which is why the next save is refused there.
        ASSERT_TRUE(store->SaveRow(m_table, both, error)) << error;
        // The server's columns keep the kind they were made with: an id
        // column cannot hold a number there, so only the file can show "none".
        EXPECT_EQ(!m_pServer, store->SaveRow(m_table, wrongKind, error)) << error;
        ASSERT_TRUE(store->SaveRow(m_table, textScore, error)) << error;
    }
    g_pKeLeaderboardManager->GetScoresForLeaderboard({"iOS", "Facebook"}, {ScoreId("ab1", 0), ScoreId("ab1_c", 1)},
                                                     10, 0);
    ASSERT_TRUE(WaitIdle());
    // The times 50, 51 and 52 fix the order. The file gives all three rows; the server lacks the
    // middle one, so the last row is reached through back().
    ASSERT_EQ(m_pServer ? 2u : 3u, m_heard.m_rows.size());
    EXPECT_EQ("iOS", m_heard.m_rows[0].m_idType);
    EXPECT_EQ("i9", m_heard.m_rows[0].m_userId);
    if (!m_pServer)
    {
        EXPECT_EQ("none", m_heard.m_rows[1].m_idType);
        EXPECT_EQ("", m_heard.m_rows[1].m_userId);
    }
    EXPECT_EQ("i8", m_heard.m_rows.back().m_userId);
    EXPECT_EQ(1u, m_heard.m_rows.back().m_scores.size()) << "a text is not a score";
}

TEST_P(LeaderboardTableTest, AThousandFriendsAreAskedForInOneRequest)
{
    Upload("Ann", "Facebook", "f1", {Time("ab1", 61.0f)});
    std::vector<std::string> friends;
    // Each id is 23 to 25 characters long, which makes roughly 25,000 characters of ids in one
    // call.
    for (int i = 0; i < 1000; ++i)
        friends.push_back("friend-with-a-long-id-" + std::to_string(i));
    // The only id with a row stands last, so a list cut short anywhere would lose it and the test
    // would notice.
    friends.push_back("f1");
    g_pKeLeaderboardManager->GetLeaderboardScores("Facebook", friends, {ScoreId("ab1", 0)});
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ("get ok Facebook", m_heard.m_calls.back());
    ASSERT_EQ(1u, m_heard.m_rows.size());
    EXPECT_EQ("f1", m_heard.m_rows[0].m_userId);
}

TEST_P(LeaderboardTableTest, AttachmentOfAMissingRowOrFileFails)
{
    Upload("Ann", "Facebook", "f1", {Time("ab1", 61.0f)});
    // Two different reasons for the same answer: here no row matches, while further down the row
    // exists but was uploaded without an attachment.
    g_pKeLeaderboardManager->GetLeaderboardAttachment("Facebook", "nobody", ScoreId("ab1", 0));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ("attachment failed nobody ab1", m_heard.m_calls.back());
    g_pKeLeaderboardManager->GetLeaderboardAttachment("Facebook", "f1", ScoreId("ab1", 0));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ("attachment failed f1 ab1", m_heard.m_calls.back());
}

// The server's answers are outside bytes: a page longer than asked, more
// friends' rows than any request may return, or a file over the size limit
// end in the request's failure, not in rows or bytes handed on.
TEST_P(LeaderboardTableTest, AnswersOverTheirLimitsEndInTheFailure)
{
    Upload("Ann", "Facebook", "f1", {Time("ab1", 61.0f, {7, 7})});
    Upload("Bo", "Facebook", "f2", {Time("ab1", 62.0f)});
    // Its m_heard is the text expected as the recorder's last call; within the loop it is
    // c.m_heard, not the fixture's recorder of the same name.
    struct Case
    {
        const char* m_what;
        size_t m_padRowsTo;
        bool m_oversizedFile;
        std::function<void()> m_ask;
        const char* m_heard;
    };
    // Each limit is passed by exactly one: 3 rows for a page of 2, k_MAX_ROWS + 1 friends' rows,
    // and a file one byte too long.
    const Case cases[] = {
        {"a page of 2 asked, 3 given", 3, false,
         [] { g_pKeLeaderboardManager->GetScoresForLeaderboard({"Facebook"}, ScoreId("ab1", 0), 2, 0); },
         "rankings failed"},
        {"more friends' rows than a request returns", KeLeaderboardManagerPlatform::k_MAX_ROWS + 1, false,
         [] { g_pKeLeaderboardManager->GetLeaderboardScores("Facebook", {"f1", "f2"}, {ScoreId("ab1", 0)}); },
         "get failed"},
        {"a ghost over the file limit", 0, true,
         [] { g_pKeLeaderboardManager->GetLeaderboardAttachment("Facebook", "f1", ScoreId("ab1", 0)); },
         "attachment failed f1 ab1"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_what);
        // Both switches are set on every turn, so no case inherits the setting of the one before.
        SpyStore::s_uPadRowsTo = c.m_padRowsTo;
        SpyStore::s_bOversizedFiles = c.m_oversizedFile;
        // Failures leave the recorder's rows and bytes as they were, so without clearing them the
        // emptiness checks below would say nothing about this case.
        m_heard.m_rows.clear();
        m_heard.m_attachment.clear();
        c.m_ask();
        ASSERT_TRUE(WaitIdle());
        EXPECT_EQ(c.m_heard, m_heard.m_calls.back());
        EXPECT_TRUE(m_heard.m_rows.empty());
        EXPECT_TRUE(m_heard.m_attachment.empty());
    }
    // The same asks within their limits still succeed.
    SpyStore::s_uPadRowsTo = 0;
    // The last case left this on, and the attachment asked for below would fail again.
    SpyStore::s_bOversizedFiles = false;
    g_pKeLeaderboardManager->GetScoresForLeaderboard({"Facebook"}, ScoreId("ab1", 0), 2, 0);
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ("rankings ok", m_heard.m_calls.back());
    g_pKeLeaderboardManager->GetLeaderboardAttachment("Facebook", "f1", ScoreId("ab1", 0));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ((std::vector<uint8_t>{7, 7}), m_heard.m_attachment);
}

TEST_P(LeaderboardTableTest, AnotherInstallationCannotWriteOurRow)
{
    Upload("Ann", "Facebook", "f1", {Time("ab1", 61.0f)});
    // The same table through a second credentials file, so the service now acts as another
    // installation.
    Open(m_dir / "installation-b.txt");
    Upload("Forger", "Facebook", "f1", {Time("ab1", 1.0f)});
    EXPECT_EQ("set failed Facebook f1", m_heard.m_calls.back());
    EXPECT_EQ(1u, m_log.Count("Leaderboard user score save failure: f1"));
    const std::vector<KeStoreRow> rows = RawRows();
    ASSERT_EQ(1u, rows.size());
    // Neither the score nor the name has changed: a refused write leaves no part of itself in the
    // row.
    EXPECT_EQ(61.0, rows[0].Find("ab1")->m_dNumber);
    EXPECT_EQ("Ann", rows[0].Find("name")->m_text);

    const auto perms = std::filesystem::status(m_dir / "installation-a.txt").permissions();
    // The file holds a password, so no read, write or execute bit may be set for the group or for
    // others.
    EXPECT_EQ(std::filesystem::perms::none, perms & (std::filesystem::perms::group_all | std::filesystem::perms::others_all));
    for (const std::string& line : m_log.Lines())
        EXPECT_EQ(std::string::npos, line.find("password")) << line;
}

TEST_P(LeaderboardTableTest, ATamperedCredentialsFileIsRefused)
{
    Upload("Ann", "Facebook", "f1", {Time("ab1", 61.0f)});
    // Closed before its credentials file is changed, so that the Open further down starts a new
    // service on the changed file.
    KeLeaderboardManager::Close();
    std::vector<std::string> words;
    {
        std::ifstream in(m_dir / "installation-a.txt");
        for (std::string w; in >> w;)
            words.push_back(w);
    }
    ASSERT_GE(words.size(), 2u);
    words.back() = "guessed";  // the password
    {
        // Opening for output empties the old file, and the end of this block flushes and closes
        // the new one before Open needs it.
        std::ofstream out(m_dir / "installation-a.txt");
        for (const std::string& w : words)
            out << w << "\n";
    }
    Open(m_dir / "installation-a.txt");
    Upload("Ann", "Facebook", "f1", {Time("ab1", 1.0f)});
    EXPECT_EQ("set failed Facebook f1", m_heard.m_calls.back());
    // The raw read signs in through reader.txt and is not touched by the changed password.
    EXPECT_EQ(61.0, RawRows()[0].Find("ab1")->m_dNumber);
}

TEST_P(LeaderboardTableTest, NoKeyPasswordOrTokenReachesALog)
{
    // Goes through a successful upload, an attachment fetch and a refused write, so the log lines
    // of both good and failed requests are there to search.
    Upload("Ann", "Facebook", "f1", {Time("ab1", 61.0f, {9, 9, 9})});
    g_pKeLeaderboardManager->GetLeaderboardAttachment("Facebook", "f1", ScoreId("ab1", 0));
    ASSERT_TRUE(WaitIdle());
    Open(m_dir / "installation-b.txt");
    Upload("Forger", "Facebook", "f1", {Time("ab1", 1.0f)});
    ASSERT_EQ("set failed Facebook f1", m_heard.m_calls.back());

    std::vector<std::string> secrets;
    for (const char* file : {"installation-a.txt", "installation-b.txt"})
    {
        std::ifstream in(m_dir / file);
        std::string password;
        // Each word replaces the one before, which leaves the last word of the file, the password.
        for (std::string w; in >> w;)
            password = w;
        ASSERT_FALSE(password.empty()) << file;
        secrets.push_back(password);
    }
    // Stays empty for the file store, where the search at the end then finds nothing.
    std::string serverLogs;
    if (m_pServer)
    {
        secrets.push_back(m_pServer->ClientKey());
        secrets.push_back(m_pServer->MasterKey());
        // A session token of installation A, as the server gave it out.
        std::vector<std::string> words;
        std::ifstream in(m_dir / "installation-a.txt");
        for (std::string w; in >> w;)
            words.push_back(w);
        // The login below uses the second word as the user name and the third as the password, so
        // a file of another shape has to stop the test here.
        ASSERT_EQ(3u, words.size());
        KeHttpRequest login;
        login.m_method = "POST";
        login.m_url = m_pServer->Url(0) + "/login";
        login.m_headers = {"X-Parse-Application-Id: " + m_pServer->ApplicationId(),
                           "X-Parse-REST-API-Key: " + m_pServer->ClientKey(), "Content-Type: application/json"};
        login.m_body = "{\"username\":\"" + words[1] + "\",\"password\":\"" + words[2] + "\"}";
        // Allows a reply of up to 65536 bytes.
        login.m_uMaxReplyBytes = 1 << 16;
        KeHttpReply reply;
        std::string error;
        ASSERT_TRUE(KeCreateCurlTransport()->Send(login, reply, error)) << error;
        const size_t at = reply.m_body.find("\"sessionToken\":\"");
        ASSERT_NE(std::string::npos, at) << reply.m_body;
        // The searched text is 16 characters long: 12 for the name, two quotes around it, the
        // colon and the opening quote. The token starts right after it and runs to the next quote.
        const size_t start = at + 16;
        secrets.push_back(reply.m_body.substr(start, reply.m_body.find('"', start) - start));
        // Fetched after the login, so whatever the server wrote about that request is searched as
        // well.
        serverLogs = m_pServer->Logs();
        // Logs that came back empty would pass the search below without proving anything, so a
        // line known to be in them is looked for first.
        ASSERT_NE(std::string::npos, serverLogs.find("ready to accept connections")) << "the logs were read";
    }
    for (const std::string& secret : secrets)
    {
        // An empty secret would be found in every line and a very short one could match by chance,
        // so both are ruled out before searching.
        ASSERT_GE(secret.size(), 8u);
        for (const std::string& line : m_log.Lines())
            EXPECT_EQ(std::string::npos, line.find(secret)) << line;
        EXPECT_EQ(std::string::npos, serverLogs.find(secret)) << "a server log holds a secret";
    }
}

INSTANTIATE_TEST_SUITE_P(File, LeaderboardTableTest, ::testing::Values(Store::File));
INSTANTIATE_TEST_SUITE_P(Server, LeaderboardTableTest, ::testing::Values(Store::Server));
}  // namespace
