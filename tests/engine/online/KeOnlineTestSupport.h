/*
 * Gives online tests a temporary folder, a recorder for log lines and a wait for the leaderboard
 * service. The folder and the recorder are tied to scope: leaving it deletes the folder and
 * detaches the log sink. The wait runs queued work on the calling thread.
 */
#pragma once

#include "engine/online/KeLeaderboardManager.h"
#include "engine/online/KeOnlineLog.h"
#include "engine/online/KeOnlineMainQueue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

// A scratch folder removed with the object.
struct ScratchDir
{
    ScratchDir()
    {
        // mkdtemp writes the final name into this array, so it must be modifiable.
        char pattern[] = "/tmp/keonline-test-XXXXXX";
        m_path = mkdtemp(pattern);
    }
    ~ScratchDir() { std::filesystem::remove_all(m_path); }
    std::string operator/(const char* name) const { return m_path + "/" + name; }
    std::string m_path;
};

// Every line the online log writes while it lives.
struct LogCapture
{
    LogCapture()
    {
        // The sink keeps a pointer to this object, so the object must not move or be copied while
        // it is installed.
        KeOnlineLogSetSink([this](const std::string& line) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_lines.push_back(line);
        });
    }
    ~LogCapture() { KeOnlineLogSetSink(nullptr); }
    size_t Count(const std::string& line) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        size_t n = 0;
        for (const std::string& l : m_lines)
            n += l == line ? 1 : 0;
        return n;
    }
    std::vector<std::string> Lines() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines;
    }
    // Mutable so that the const readers can lock it too.
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

// Drains the game-thread queue until the service is idle; false on time-out.
inline bool WaitIdle(std::chrono::milliseconds timeout = std::chrono::milliseconds(20000))
{
    // A service that is not open counts as idle.
    return KeOnlineMainQueue::DrainUntil([] { return !g_pKeLeaderboardManager || g_pKeLeaderboardManager->IsIdle(); },
                                         timeout);
}
