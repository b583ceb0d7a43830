// Posting 250 rows, each with a ghost-sized attachment, and fetching one
// 250-row page in score order: through the hosted table server (the script's
// PostgreSQL and object-store server, over loopback HTTP) against the SQLite
// file store, the baseline, in the same process. A post is what an upload
// does for one stage: save the ghost file, then make the row naming it.
// Goals: the server fetches within 20 times the baseline and posts within 50.
#include "engine/online/KeObjectStoreServer.h"
#include "tests/engine/online/KeTestServer.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace
{
const int k_ROWS = 250;
// A six-minute stage recorded at ten 16-byte frames a second.
const size_t k_GHOST_BYTES = 360 * 10 * 16;

enum Store
{
    STORE_SQLITE = 0,
    STORE_SERVER = 1,
};

struct Fixture
{
    KeTestServer m_server;
    std::string m_dir;
    std::string m_error;
    std::unique_ptr<KeObjectStore> m_stores[2];
    bool m_bFilled[2] = {false, false};

    Fixture()
    {
        char pattern[] = "/tmp/kv2-bench-online-XXXXXX";
        m_dir = mkdtemp(pattern) ? pattern : "/tmp";
        m_stores[STORE_SQLITE] = KeCreateSqliteObjectStore(m_dir + "/table.db", m_dir + "/user.txt");
        if (!m_server.Start({"BenchPost", "BenchPage"}, m_error))
            return;
        m_stores[STORE_SERVER] = KeCreateServerObjectStore(m_server.Url(0), m_dir + "/server-user.txt");
        m_stores[STORE_SERVER]->SetApplicationKeys(m_server.ApplicationId(), m_server.ClientKey());
    }
    ~Fixture()
    {
        m_stores[STORE_SERVER].reset();
        m_stores[STORE_SQLITE].reset();
        m_server.Stop();
        std::system(("rm -rf " + m_dir).c_str());
    }
};

Fixture& Get()
{
    static Fixture s_fixture;
    return s_fixture;
}

bool Post(KeObjectStore& store, const std::string& table, int i, const std::vector<uint8_t>& ghost, std::string& error)
{
    std::string fileId;
    if (!store.SaveFile("ab1_a", ghost, fileId, error))
        return false;
    KeStoreRow row;
    row.m_columns["facebookId"] = KeStoreValue::Text("player" + std::to_string(i));
    row.m_columns["name"] = KeStoreValue::Text("Player " + std::to_string(i));
    row.m_columns["ab1"] = KeStoreValue::Number(60.0 + double((i * 7919) % k_ROWS) * 0.01);
    row.m_columns["ab1_c"] = KeStoreValue::Number(double(i % 3));
    row.m_columns["ab1_a"] = KeStoreValue::File(fileId);
    return store.SaveRow(table, row, error);
}

KeObjectStore* StoreOrSkip(benchmark::State& state)
{
    Fixture& f = Get();
    KeObjectStore* store = f.m_stores[state.range(0)].get();
    if (!store)
    {
        state.SkipWithError(("the table server did not start: " + f.m_error).c_str());
        return nullptr;
    }
    std::string error;
    if (!store->Connect(error))
    {
        state.SkipWithError(error.c_str());
        return nullptr;
    }
    return store;
}
}  // namespace

static void BM_ObjectStore_Post250RowsWithGhosts(benchmark::State& state)
{
    KeObjectStore* store = StoreOrSkip(state);
    if (!store)
        return;
    const std::vector<uint8_t> ghost(k_GHOST_BYTES, 0x5A);
    std::string error;
    for (auto _ : state)
    {
        for (int i = 0; i < k_ROWS; ++i)
            if (!Post(*store, "BenchPost", i, ghost, error))
            {
                state.SkipWithError(error.c_str());
                return;
            }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * k_ROWS);
    state.SetBytesProcessed(int64_t(state.iterations()) * k_ROWS * int64_t(k_GHOST_BYTES));
}
BENCHMARK(BM_ObjectStore_Post250RowsWithGhosts)
    ->ArgName("server")
    ->Arg(STORE_SQLITE)
    ->Arg(STORE_SERVER)
    ->Unit(benchmark::kMillisecond);

static void BM_ObjectStore_Fetch250RowPage(benchmark::State& state)
{
    KeObjectStore* store = StoreOrSkip(state);
    if (!store)
        return;
    std::string error;
    bool& filled = Get().m_bFilled[state.range(0)];
    if (!filled)
    {
        const std::vector<uint8_t> ghost(k_GHOST_BYTES, 0x5A);
        for (int i = 0; i < k_ROWS; ++i)
            if (!Post(*store, "BenchPage", i, ghost, error))
            {
                state.SkipWithError(error.c_str());
                return;
            }
        filled = true;
    }
    // The world rankings' query: any id kind, the score present, its order.
    KeStoreQuery query;
    query.m_table = "BenchPage";
    query.m_anyExists = {"facebookId", "googleId", "iosId"};
    query.m_exists = {"ab1"};
    query.m_orderKey = "ab1";
    query.m_limit = k_ROWS;
    std::vector<KeStoreRow> rows;
    for (auto _ : state)
    {
        if (!store->Find(query, rows, error) || rows.size() != size_t(k_ROWS))
        {
            state.SkipWithError(error.empty() ? "the page is not 250 rows" : error.c_str());
            return;
        }
        benchmark::DoNotOptimize(rows.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * k_ROWS);
}
BENCHMARK(BM_ObjectStore_Fetch250RowPage)
    ->ArgName("server")
    ->Arg(STORE_SQLITE)
    ->Arg(STORE_SERVER)
    ->Unit(benchmark::kMillisecond);
