#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

// The hosted table server that scripts/online-server.sh starts: two servers
// on one database, so a test can write through one and read through the
// other. Used by the tests and benchmarks that run against a real server; a
// server that cannot start is their failure, never a reason to skip.
class KeTestServer
{
public:
    ~KeTestServer() { Stop(); }

    // Starts the script's servers with the tables named; false with the
    // script's own words on failure.
    bool Start(const std::vector<std::string>& tables, std::string& outError)
    {
        char pattern[] = "/tmp/kv2-test-server-XXXXXX";
        if (!mkdtemp(pattern))
        {
            outError = "cannot make a folder for the server";
            return false;
        }
        // The script wants a folder that does not exist yet.
        std::remove(pattern);
        m_dir = pattern;
        std::string command = std::string(KE_TEST_SOURCE_DIR) + "/scripts/online-server.sh start --servers 2 --dir " +
                              m_dir;
        for (const std::string& t : tables)
            command += " --table " + t;
        command += " 2>&1";
        std::string output;
        FILE* p = popen(command.c_str(), "r");
        if (!p)
        {
            outError = "cannot run the server script";
            return false;
        }
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof(buffer), p)) > 0)
            output.append(buffer, n);
        const int status = pclose(p);
        if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        {
            outError = "the server script failed:\n" + output;
            m_dir.clear();
            return false;
        }
        m_bRunning = true;
        const std::map<std::string, std::string> keys = ReadKeys(m_dir + "/keys");
        auto get = [&](const char* name) {
            auto it = keys.find(name);
            return it == keys.end() ? std::string() : it->second;
        };
        m_applicationId = get("KV2_LEADERBOARD_APP_ID");
        m_clientKey = get("KV2_LEADERBOARD_CLIENT_KEY");
        m_masterKey = get("KV2_LEADERBOARD_MASTER_KEY");
        std::istringstream urls(get("KV2_LEADERBOARD_SERVERS"));
        for (std::string url; urls >> url;)
            m_urls.push_back(url);
        if (m_urls.size() != 2 || m_applicationId.empty() || m_clientKey.empty() || m_masterKey.empty())
        {
            outError = "the server script wrote no usable keys file:\n" + output;
            return false;
        }
        return true;
    }

    void Stop()
    {
        if (!m_bRunning)
            return;
        m_bRunning = false;
        const std::string command =
            std::string(KE_TEST_SOURCE_DIR) + "/scripts/online-server.sh stop --dir " + m_dir + " >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0)
            std::fprintf(stderr, "the test server in %s did not stop cleanly\n", m_dir.c_str());
    }

    // Everything the servers and the database wrote to their logs so far.
    std::string Logs() const
    {
        std::string text;
        const std::string command = "find " + m_dir + "/logs -type f -exec cat {} + 2>/dev/null";
        FILE* p = popen(command.c_str(), "r");
        if (!p)
            return text;
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof(buffer), p)) > 0)
            text.append(buffer, n);
        pclose(p);
        return text;
    }

    // The folder the script made: client.env, keys, logs/, the database.
    const std::string& Dir() const { return m_dir; }
    const std::string& Url(size_t i) const { return m_urls[i]; }
    const std::string& ApplicationId() const { return m_applicationId; }
    const std::string& ClientKey() const { return m_clientKey; }
    const std::string& MasterKey() const { return m_masterKey; }

private:
    static std::map<std::string, std::string> ReadKeys(const std::string& path)
    {
        std::map<std::string, std::string> keys;
        std::ifstream in(path);
        for (std::string line; std::getline(in, line);)
        {
            const size_t eq = line.find('=');
            if (eq == std::string::npos)
                continue;
            std::string value = line.substr(eq + 1);
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                value = value.substr(1, value.size() - 2);
            keys[line.substr(0, eq)] = value;
        }
        return keys;
    }

    std::string m_dir;
    bool m_bRunning = false;
    std::vector<std::string> m_urls;
    std::string m_applicationId;
    std::string m_clientKey;
    std::string m_masterKey;
};

// Tables every test program's shared server makes; a test that needs a table
// of its own takes the next one.
static const int k_TEST_SERVER_TABLES = 32;

// The one server of a test program: started on first use with the tables T1
// to T32, stopped when the program ends. nullptr with the reason when it
// could not start (every later call gives the same reason).
inline KeTestServer* KeSharedTestServer(std::string& outError)
{
    static KeTestServer* s_pServer = nullptr;
    static bool s_bTried = false;
    static std::string s_error;
    if (!s_bTried)
    {
        s_bTried = true;
        std::vector<std::string> tables;
        for (int i = 1; i <= k_TEST_SERVER_TABLES; ++i)
            tables.push_back("T" + std::to_string(i));
        s_pServer = new KeTestServer();
        if (!s_pServer->Start(tables, s_error))
        {
            s_error = "the test server did not start: " + s_error;
            delete s_pServer;
            s_pServer = nullptr;
        }
        else
            std::atexit([] {
                delete s_pServer;
                s_pServer = nullptr;
            });
    }
    outError = s_error;
    return s_pServer;
}

// The next unused table of the shared server.
inline std::string KeNextTestServerTable()
{
    static int s_iTable = 0;
    return "T" + std::to_string(++s_iTable);
}

