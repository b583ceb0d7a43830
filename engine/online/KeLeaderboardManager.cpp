#include "engine/online/KeLeaderboardManager.h"

KeLeaderboardManager* g_pLeaderboardManager = nullptr;
std::recursive_mutex KeLeaderboardManager::ms_safeMutex;

void KeLeaderboardManager::Open(const KeLeaderboardParams& params)
{
    std::lock_guard<std::recursive_mutex> lock(ms_safeMutex);
    if (!g_pLeaderboardManager)
        g_pLeaderboardManager = new KeLeaderboardManager(params);
}

void KeLeaderboardManager::Close()
{
    std::lock_guard<std::recursive_mutex> lock(ms_safeMutex);
    delete g_pLeaderboardManager;
    g_pLeaderboardManager = nullptr;
}
