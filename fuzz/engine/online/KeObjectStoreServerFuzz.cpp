// The table server's replies are outside bytes: a hostile or broken server
// answers each kind of request with whatever it likes. The first byte picks
// the request (sign-up, sign-in, rows, new row, row update, file save, file
// fetch), the second the HTTP status, the rest is the reply body. Requests
// that need a session get a well-formed sign-up first, so the fuzzed reply
// reaches the parser of the request itself.
#include "engine/online/KeObjectStoreServer.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <cstdlib>
#include <vector>

namespace
{
const long k_STATUS[] = {200, 201, 400, 404, 500, 209, 302, 0};

struct ScriptedTransport : KeHttpTransport
{
    std::vector<KeHttpReply> m_replies;
    size_t m_uNext = 0;
    bool Send(const KeHttpRequest& request, KeHttpReply& outReply, std::string& outError) override
    {
        if (m_uNext >= m_replies.size())
        {
            outError = "no reply";
            return false;
        }
        outReply = m_replies[m_uNext++];
        // The transport refuses what is over the request's limit; the store
        // must still cope with everything up to it.
        if (outReply.m_body.size() > request.m_uMaxReplyBytes)
        {
            outError = "too large";
            return false;
        }
        return true;
    }
};

std::string g_dir;

// The credentials file of the installation under test, in a folder of its
// own that goes when the fuzzer ends.
std::string CredentialsPath()
{
    if (g_dir.empty())
    {
        char pattern[] = "/tmp/fuzz-online-XXXXXX";
        if (!mkdtemp(pattern))
            std::abort();
        g_dir = pattern;
        std::atexit([] {
            std::remove((g_dir + "/user.txt").c_str());
            std::remove(g_dir.c_str());
        });
    }
    return g_dir + "/user.txt";
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const unsigned kind = data[0] % 7;
    KeHttpReply fuzzed;
    fuzzed.m_lStatus = k_STATUS[data[1] % 8];
    fuzzed.m_body.assign(reinterpret_cast<const char*>(data + 2), size - 2);

    auto transport = std::make_unique<ScriptedTransport>();
    ScriptedTransport* script = transport.get();
    const std::string path = CredentialsPath();
    std::remove(path.c_str());
    if (kind == 1)
    {
        // A known user signs in: the credentials file names this server.
        FILE* f = std::fopen(path.c_str(), "w");
        if (f)
        {
            std::fprintf(f, "app1\nkv2-user\npassword\n");
            std::fclose(f);
        }
    }
    if (kind >= 2)
    {
        KeHttpReply signUp;
        signUp.m_lStatus = 201;
        signUp.m_body = "{\"objectId\":\"u1\",\"sessionToken\":\"r:t\"}";
        script->m_replies.push_back(signUp);
    }
    script->m_replies.push_back(fuzzed);
    // A reply that ends the session is followed by a second sign-in and try.
    script->m_replies.push_back(script->m_replies.front());
    script->m_replies.push_back(fuzzed);

    auto store = KeCreateServerObjectStore("http://127.0.0.1:1/parse", path, std::move(transport));
    store->SetApplicationKeys("app1", "key1");
    std::string error;
    switch (kind)
    {
    case 0:
    case 1: store->Connect(error); break;
    case 2:
    {
        KeStoreQuery query;
        query.m_table = "Master";
        query.m_anyExists = {"facebookId", "iosId"};
        query.m_exists = {"ab1"};
        query.m_orderKey = "ab1";
        query.m_limit = 1 + data[1] % 5;
        std::vector<KeStoreRow> rows;
        if (store->Find(query, rows, error))
        {
            // What the leaderboard client reads of each row.
            size_t n = 0;
            for (const KeStoreRow& row : rows)
                for (const auto& c : row.m_columns)
                    n += c.first.size() + c.second.m_text.size() + (c.second.m_dNumber > 0.0 ? 1 : 0);
            if (n == size_t(-1))
                std::abort();
        }
        break;
    }
    case 3:
    case 4:
    {
        KeStoreRow row;
        if (kind == 4)
            row.m_objectId = "abc123";
        row.m_columns["facebookId"] = KeStoreValue::Text("f1");
        row.m_columns["ab1"] = KeStoreValue::Number(61.5);
        row.m_columns["ab1_a"] = KeStoreValue::File("x_ab1_a.bin");
        store->SaveRow("Master", row, error);
        break;
    }
    case 5:
    {
        std::string id;
        store->SaveFile("ab1_a", {1, 2, 3}, id, error);
        break;
    }
    default:
    {
        std::vector<uint8_t> bytes;
        store->FetchFile("x_ab1_a.bin", bytes, error);
        break;
    }
    }
    return 0;
}
