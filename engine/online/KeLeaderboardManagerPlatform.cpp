/*
 * Runs leaderboard reads and writes against an object store without holding up the game thread,
 * and hands each outcome back through a virtual completion. A request copies its arguments into a
 * job, and Submit queues that job with a deadline. The worker runs it and posts the completion,
 * which competes with CheckTimeOuts to remove the id from m_pending; whichever removes it reports
 * the outcome. m_mutex guards the queue, the pending map, the id counter and the stop flag, while
 * the strings, factory and time-out are set by Open before the worker starts. Shutdown must finish
 * before the object goes away, because the worker and the ticker both hold its address.
 */
#include "engine/online/KeLeaderboardManagerPlatform.h"

#include "engine/online/KeLeaderboardManager.h"
#include "engine/online/KeOnlineLog.h"
#include "engine/online/KeOnlineMainQueue.h"

#include <cmath>
#include <cstring>

const char* const KeLeaderboardManagerPlatform::POSTFIX_ID_COLUMN_NAME = "Id";

namespace
{
// Guards the factory and the time-out below. Open copies both, so a later change reaches only
// instances opened after it.
std::mutex g_factoryMutex;
KeLeaderboardManagerPlatform::StoreFactory g_factory;
std::chrono::milliseconds g_timeout(30000);
// The instance whose answers are still wanted (0: none). Written and read on
// the game thread only.
uint64_t g_uLiveGeneration = 0;
// Incremented before use, so the first instance gets 1 and 0 stays free to mean that none is live.
uint64_t g_uGenerations = 0;

const char* k_NO_STORE = "no leaderboard store is set up";
}  // namespace

void KeLeaderboardManagerPlatform::SetStoreFactory(StoreFactory factory)
{
    std::lock_guard<std::mutex> lock(g_factoryMutex);
    g_factory = std::move(factory);
}

void KeLeaderboardManagerPlatform::SetRequestTimeout(std::chrono::milliseconds timeout)
{
    std::lock_guard<std::mutex> lock(g_factoryMutex);
    g_timeout = timeout;
}

// The time-out set here holds only until Open copies the configured one.
KeLeaderboardManagerPlatform::KeLeaderboardManagerPlatform() : m_timeout(30000), m_uGeneration(++g_uGenerations)
{
}

// Shutdown can run a second time here without effect: the ticker id is 0, the containers are empty
// and the thread is no longer joinable.
KeLeaderboardManagerPlatform::~KeLeaderboardManagerPlatform()
{
    Shutdown();
}

void KeLeaderboardManagerPlatform::Open(const KeLeaderboardParams& params)
{
    // GetText may give null, which a std::string must not be built from, so null becomes an empty
    // string.
    m_tableName = params.m_name.GetText() ? params.m_name.GetText() : "";
    m_clientKey = params.m_clientKey.GetText() ? params.m_clientKey.GetText() : "";
    m_applicationId = params.m_applicationId.GetText() ? params.m_applicationId.GetText() : "";
    {
        std::lock_guard<std::mutex> lock(g_factoryMutex);
        m_factory = g_factory;
        m_timeout = g_timeout;
    }
    // From here on, completions posted by any other instance are dropped.
    g_uLiveGeneration = m_uGeneration;
    m_uTicker = KeOnlineMainQueue::AddTicker([this] { CheckTimeOuts(); });
    // Started last because the worker reads m_factory and the key strings without a lock; they
    // must not change once it runs.
    m_worker = std::thread([this] { WorkerMain(); });
}

void KeLeaderboardManagerPlatform::Shutdown()
{
    // The test keeps the closing of an older instance from silencing a newer one that is already
    // live.
    if (g_uLiveGeneration == m_uGeneration)
        g_uLiveGeneration = 0;
    if (m_uTicker)
        KeOnlineMainQueue::RemoveTicker(m_uTicker);
    m_uTicker = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Set under the mutex so that the worker cannot check its wait condition, miss the change
        // and then sleep through the notification. Nothing clears the flag again, so an instance
        // serves a single Open.
        m_bStop = true;
        // Dropped requests get neither a success nor a failure call, since their time-out handlers
        // go with m_pending.
        m_jobs.clear();
        m_pending.clear();
    }
    m_wake.notify_all();
    // Waits for a job already inside a store call to return. The mutex has to be free by now, as
    // the worker takes it again before it sees the stop flag.
    if (m_worker.joinable())
        m_worker.join();
}

void KeLeaderboardManagerPlatform::WorkerMain()
{
    // The store is made, used and destroyed on this one thread. Without a store the loop still
    // runs, and each job receives null and returns its failure completion.
    if (m_factory)
        m_pStore = m_factory();
    if (m_pStore)
        m_pStore->SetApplicationKeys(m_applicationId, m_clientKey);
    for (;;)
    {
        Job job;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            // The condition is tested before sleeping, so jobs queued before the worker got here
            // are picked up, and spurious wake-ups do no harm.
            m_wake.wait(lock, [this] { return m_bStop || !m_jobs.empty(); });
            // Tested before the queue is read, so stopping takes precedence over jobs that are
            // still waiting.
            if (m_bStop)
                break;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        // Runs without the mutex, so a slow store call does not block Submit or CheckTimeOuts on
        // the game thread.
        std::function<void()> completion = job.m_work(m_pStore.get());
        const uint64_t id = job.m_uId;
        const uint64_t generation = m_uGeneration;
        // The generation is captured by value because this may run after the instance is gone: the
        // comparison has to come before anything is reached through the captured pointer.
        KeOnlineMainQueue::Post([this, id, generation, completion = std::move(completion)] {
            if (g_uLiveGeneration != generation)
                return;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (m_pending.erase(id) == 0)
                    return;  // timed out: its failure was already reported
            }
            // Called after the lock is released, since a completion may submit another request and
            // the mutex is not recursive.
            completion();
        });
    }
    m_pStore.reset();
}

// Adds the pending entry and the job under one lock, so an answer cannot arrive before its entry
// exists. The deadline counts from submission and includes time in the queue: with a 30 s
// time-out, a job that waits 20 s behind others has 10 s left for its store calls.
void KeLeaderboardManagerPlatform::Submit(Work work, std::function<void()> onTimeOut) const
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const uint64_t id = m_uNextId++;
        m_pending[id] = {std::chrono::steady_clock::now() + m_timeout, std::move(onTimeOut)};
        m_jobs.push_back({id, std::move(work)});
    }
    m_wake.notify_all();
}

// Ids rise by one per request, so the newest one marks where to stop. If m_uNextId is 8, last is
// 7, and a request that a completion submits as id 8 does not prolong the wait.
bool KeLeaderboardManagerPlatform::WaitForAnswers() const
{
    uint64_t last;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_pending.empty())
            return true;
        last = m_uNextId - 1;
    }
    // The requests' own time-outs end every wait before this one does.
    return KeOnlineMainQueue::DrainUntil(
        [this, last] {
            std::lock_guard<std::mutex> lock(m_mutex);
            // The map is ordered by id, so a first key above last proves that every earlier
            // request has left it.
            return m_pending.empty() || m_pending.begin()->first > last;
        },
        m_timeout + std::chrono::seconds(1));
}

// Moves the expired handlers out under the lock and calls them after releasing it, because a
// handler may call Submit, which takes the same mutex. The job itself is not cancelled: the worker
// still runs it, so a save reported as failed can reach the store later.
void KeLeaderboardManagerPlatform::CheckTimeOuts()
{
    const auto now = std::chrono::steady_clock::now();
    std::vector<std::function<void()>> expired;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_pending.begin(); it != m_pending.end();)
        {
            if (it->second.m_deadline <= now)
            {
                expired.push_back(std::move(it->second.m_onTimeOut));
                it = m_pending.erase(it);
            }
            else
                ++it;
        }
    }
    for (auto& f : expired)
    {
        KeOnlineLog("Error: %s %s", "request timed out", "");
        if (g_uLiveGeneration == m_uGeneration)
            f();
    }
}

// Lowercases only A to Z, whatever the locale, so kinds that differ in case share a column:
// "Player" and "PLAYER" both give "playerId".
std::string KeLeaderboardManagerPlatform::GetUserIdTableColumnName(const std::string& idType) const
{
    std::string column = idType;
    for (char& c : column)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return column + POSTFIX_ID_COLUMN_NAME;
}

// The order of idTypes is a priority: with {"A", "B"}, a row holding text in both "aId" and "bId"
// is reported as "A". The kind keeps the caller's spelling, and a column that holds something
// other than text is passed over.
void KeLeaderboardManagerPlatform::GetParseObjectUserIdType(const std::vector<std::string>& idTypes,
                                                            const KeStoreRow* row, std::string& outType) const
{
    outType = "none";
    if (!row)
        return;
    for (const std::string& type : idTypes)
    {
        const KeStoreValue* v = row->Find(GetUserIdTableColumnName(type));
        if (v && v->m_eKind == KeStoreValue::KIND_TEXT)
        {
            outType = type;
            return;
        }
    }
}

void KeLeaderboardManagerPlatform::GetScoreFromParseScore(LeaderboardScore& out, const KeStoreValue& value,
                                                          const ScoreId& id)
{
    out.m_id = id;
    if (id.m_uType == 0)
    {
        out.SetFloat(static_cast<float>(value.m_dNumber));
        return;
    }
    if (id.m_uType >= 2)
        KeOnlineLog("unrecognised score type %d with id %s", int(id.m_uType), id.m_name.c_str());
    // A number outside what a 64-bit integer holds has no low 32 bits to keep.
    const double d = value.m_dNumber;
    // Casting a double that is not finite or does not fit is undefined in C++, so such values
    // become 0. The bound lies a little below 2^63, about 9.22e18.
    const int64_t whole = std::isfinite(d) && std::fabs(d) < 9.0e18 ? static_cast<int64_t>(d) : 0;
    out.m_uValue = static_cast<uint32_t>(static_cast<uint64_t>(whole));
}

// Leaves m_idType to the caller. Scores the row lacks are skipped, so m_scores can be shorter than
// the request and has to be matched by m_id, not by index.
void KeLeaderboardManagerPlatform::ConvertParseObjectToLeaderboardUserDataWithoutAttachment(
    const KeStoreRow& row, const std::string& idColumn, const std::vector<ScoreId>& scores,
    UserLeaderboardData& out) const
{
    if (const KeStoreValue* name = row.Find("name"); name && name->m_eKind == KeStoreValue::KIND_TEXT)
        out.m_name = name->m_text;
    if (const KeStoreValue* id = row.Find(idColumn); id && id->m_eKind == KeStoreValue::KIND_TEXT)
        out.m_userId = id->m_text;
    out.m_scores.reserve(scores.size());
    for (const ScoreId& score : scores)
    {
        // Only numbers are scores: a text or file under a score's name is a
        // value of the wrong kind and reads as absent.
        const KeStoreValue* v = row.Find(score.m_name);
        if (!v || v->m_eKind != KeStoreValue::KIND_NUMBER)
            continue;
        LeaderboardScore s;
        GetScoreFromParseScore(s, *v, score);
        out.m_scores.push_back(std::move(s));
    }
}

void KeLeaderboardManagerPlatform::GetScoresForLeaderboard(const std::vector<std::string>& idTypes,
                                                           const ScoreId& score, uint32_t count, uint32_t skip) const
{
    GetScoresForLeaderboard(idTypes, std::vector<ScoreId>{score}, count, skip);
}

void KeLeaderboardManagerPlatform::GetScoresForLeaderboard(const std::vector<std::string>& idTypes,
                                                           const std::vector<ScoreId>& scores, uint32_t count,
                                                           uint32_t skip) const
{
    KeStoreQuery query;
    query.m_table = m_tableName;
    for (const std::string& type : idTypes)
        query.m_anyExists.push_back(GetUserIdTableColumnName(type));
    if (!scores.empty())
    {
        // Only the first score goes into the filter and the sort key. The others are just read
        // from the rows found, and a row without them is still returned.
        query.m_exists.push_back(scores[0].m_name);
        query.m_orderKey = scores[0].m_name;
    }
    // Caps the count at 1000 before the signed cast: 999 stays 999 and 5000 becomes 1000, while an
    // uncapped 4294967295 would turn negative.
    query.m_limit = static_cast<int32_t>(count > 999 ? 1000 : count);
    query.m_uSkip = skip;
    // Requests are const but the completions are not, hence the cast.
    auto self = const_cast<KeLeaderboardManagerPlatform*>(this);
    Submit(
        [self, query, idTypes, scores](KeObjectStore* store) -> std::function<void()> {
            std::vector<KeStoreRow> found;
            // Preset so that the log has a reason when there is no store, or when Find succeeds
            // but returns more rows than the limit.
            std::string error = store ? "more rows than asked for" : k_NO_STORE;
            if (!store || !store->Find(query, found, error) || found.size() > size_t(query.m_limit))
            {
                KeOnlineLog("Error: %s %s", error.c_str(), "");
                return [self] { self->OnLeaderboardGetScoresForLeaderboardFailure(); };
            }
            KeOnlineLog("onLeaderboardGetScoresForLeaderboard() query successfully retrieved %d scores.",
                        int(found.size()));
            std::vector<UserLeaderboardData> rows(found.size());
            for (size_t i = 0; i < found.size(); ++i)
            {
                // Has to come first, as the next call derives the id column from the kind found
                // here.
                self->GetParseObjectUserIdType(idTypes, &found[i], rows[i].m_idType);
                self->ConvertParseObjectToLeaderboardUserDataWithoutAttachment(
                    found[i], self->GetUserIdTableColumnName(rows[i].m_idType), scores, rows[i]);
                // For "none" the lookup above used the column "noneId"; clearing the id keeps a
                // value stored there from passing as a user id.
                if (rows[i].m_idType == "none")
                    rows[i].m_userId.clear();
            }
            return [self, rows = std::move(rows)] { self->OnLeaderboardGetScoresForLeaderboardSuccess(rows); };
        },
        [self] { self->OnLeaderboardGetScoresForLeaderboardFailure(); });
}

// Looks users up by one kind of id, so every row is labelled with the caller's idType. Users
// without a row are simply absent, and nothing here puts the rows in the order of userIds.
void KeLeaderboardManagerPlatform::GetLeaderboardScores(const std::string& idType,
                                                        const std::vector<std::string>& userIds,
                                                        const std::vector<ScoreId>& scores) const
{
    KeStoreQuery query;
    query.m_table = m_tableName;
    query.m_inKey = GetUserIdTableColumnName(idType);
    query.m_inValues = userIds;
    auto self = const_cast<KeLeaderboardManagerPlatform*>(this);
    Submit(
        [self, query, idType, scores](KeObjectStore* store) -> std::function<void()> {
            std::vector<KeStoreRow> found;
            std::string error = store ? "more rows than asked for" : k_NO_STORE;
            // This query sets no limit of its own, so the result is checked against k_MAX_ROWS.
            if (!store || !store->Find(query, found, error) || found.size() > k_MAX_ROWS)
            {
                KeOnlineLog("Error: %s %s", error.c_str(), "");
                return [self] { self->OnLeaderboardGetScoresFailure(); };
            }
            KeOnlineLog("Successfully retrieved %d scores.", int(found.size()));
            std::vector<UserLeaderboardData> rows(found.size());
            for (size_t i = 0; i < found.size(); ++i)
            {
                rows[i].m_idType = idType;
                self->ConvertParseObjectToLeaderboardUserDataWithoutAttachment(found[i], query.m_inKey, scores, rows[i]);
            }
            return [self, idType, rows = std::move(rows)] { self->OnLeaderboardGetScoresSuccess(idType, rows); };
        },
        [self] { self->OnLeaderboardGetScoresFailure(); });
}

// Finds the user's row and then creates or updates it within a single job, so no other request of
// this instance can run between the two steps. Success means the row was saved; the saved list
// tells which scores went with it and can be shorter than the request.
void KeLeaderboardManagerPlatform::SetLeaderboardScores(const std::string& userName, const std::string& idType,
                                                        const std::string& userId,
                                                        const std::vector<LeaderboardScore>& scores) const
{
    KeStoreQuery query;
    query.m_table = m_tableName;
    query.m_inKey = GetUserIdTableColumnName(idType);
    query.m_inValues = {userId};
    auto self = const_cast<KeLeaderboardManagerPlatform*>(this);
    const std::string table = m_tableName;
    Submit(
        [self, query, table, userName, idType, userId, scores](KeObjectStore* store) -> std::function<void()> {
            auto failure = [self, idType, userId] { self->OnLeaderboardSetScoresFailure(idType, userId); };
            std::vector<KeStoreRow> found;
            std::string error = k_NO_STORE;
            if (!store || !store->Find(query, found, error))
            {
                KeOnlineLog("Error: %s %s", error.c_str(), "");
                return failure;
            }
            KeOnlineLog("Successfully retrieved %d scores.", int(found.size()));
            KeStoreRow row;
            if (found.empty())
            {
                row.m_columns[query.m_inKey] = KeStoreValue::Text(userId);
                row.m_columns["name"] = KeStoreValue::Text(userName);
            }
            else
            {
                // With several rows for one user, the first one found is updated and the rest are
                // left alone.
                if (found.size() >= 2)
                    KeOnlineLog("Duplicate entry found for user %s", userId.c_str());
                // Only the columns written below go back: the others stay as stored.
                row.m_objectId = found[0].m_objectId;
                const KeStoreValue* name = found[0].Find("name");
                // The name is sent only when the stored text differs; a row whose name is missing
                // or not text keeps it that way.
                if (name && name->m_eKind == KeStoreValue::KIND_TEXT && name->m_text != userName)
                    row.m_columns["name"] = KeStoreValue::Text(userName);
            }
            std::vector<ScoreId> saved;
            saved.reserve(scores.size());
            for (const LeaderboardScore& score : scores)
            {
                // A double holds every float and every 32-bit integer exactly, so the value reads
                // back unchanged.
                const double value = score.m_id.m_uType == 0 ? static_cast<double>(score.GetFloat())
                                                             : static_cast<double>(score.GetInt());
                // Without an attachment only the number is written, and an attachment column from
                // an earlier save is not touched.
                if (score.m_attachment.empty())
                {
                    row.m_columns[score.m_id.m_name] = KeStoreValue::Number(value);
                    saved.push_back(score.m_id);
                    continue;
                }
                // Also the name of the column that holds the file id: score "time" uses "time_a".
                // GetLeaderboardAttachment builds the same name, so the two must change together.
                const std::string fileName = score.m_id.m_name + "_a";
                std::string fileId, fileError;
                // The file goes first because the row needs its id. If that fails, the number is
                // left out too, so a new score is not paired with an older attachment, and the
                // loop goes on with the next score.
                if (!store->SaveFile(fileName, score.m_attachment, fileId, fileError))
                {
                    KeOnlineLog("Attachment save failure: %s", fileName.c_str());
                    continue;
                }
                KeOnlineLog("Attachment save success: %s", fileName.c_str());
                row.m_columns[score.m_id.m_name] = KeStoreValue::Number(value);
                row.m_columns[fileName] = KeStoreValue::File(fileId);
                saved.push_back(score.m_id);
            }
            if (!store->SaveRow(table, row, error))
            {
                KeOnlineLog("Leaderboard user score save failure: %s", userId.c_str());
                return failure;
            }
            KeOnlineLog("Leaderboard user score save success: %s", userId.c_str());
            return [self, idType, userId, saved] { self->OnLeaderboardSetScoresSuccess(idType, userId, saved); };
        },
        [self, idType, userId] { self->OnLeaderboardSetScoresFailure(idType, userId); });
}

// Needs two store calls, one for the row and one for the file its column names. Only the score's
// name matters here, not its type.
void KeLeaderboardManagerPlatform::GetLeaderboardAttachment(const std::string& idType, const std::string& userId,
                                                            const ScoreId& score)
{
    KeStoreQuery query;
    query.m_table = m_tableName;
    query.m_inKey = GetUserIdTableColumnName(idType);
    query.m_inValues = {userId};
    const std::string scoreName = score.m_name;
    const std::string key = scoreName + "_a";
    auto self = this;
    Submit(
        [self, query, idType, userId, scoreName, key](KeObjectStore* store) -> std::function<void()> {
            auto failure = [self, idType, userId, scoreName] {
                self->OnLeaderboardGetAttachmentFailure(idType, userId, scoreName);
            };
            std::vector<KeStoreRow> found;
            std::string error;
            if (!store || !store->Find(query, found, error))
                return failure;
            KeOnlineLog("Successfully retrieved parse user score");
            // No row and no such column both give null and end in the same failure.
            const KeStoreValue* file = found.empty() ? nullptr : found[0].Find(key);
            if (!file || file->m_eKind != KeStoreValue::KIND_FILE)
                return failure;
            // Shared so that copies of the completion do not copy the file, and so that the bytes
            // outlive this job until the callback has run.
            auto bytes = std::make_shared<std::vector<uint8_t>>();
            if (!store->FetchFile(file->m_text, *bytes, error) || bytes->size() > KeObjectStore::k_MAX_FILE_BYTES)
                return failure;
            return [self, idType, userId, scoreName, bytes] {
                // Only a view into the shared bytes, so the receiver has to copy whatever it wants
                // to keep.
                LeaderboardAttachment attachment;
                attachment.m_pData = bytes->data();
                attachment.m_uSize = static_cast<uint32_t>(bytes->size());
                attachment.m_uCapacity = attachment.m_uSize;
                self->OnLeaderboardGetAttachmentSuccess(idType, userId, scoreName, attachment);
            };
        },
        [self, idType, userId, scoreName] { self->OnLeaderboardGetAttachmentFailure(idType, userId, scoreName); });
}
