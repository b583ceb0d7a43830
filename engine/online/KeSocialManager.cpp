#include "engine/online/KeSocialManager.h"

KeSocialManager* g_pKeSocialManager = nullptr;
std::recursive_mutex KeSocialManager::ms_safeMutex;

void KeSocialManager::Open(const KeSocialParams& params)
{
    std::lock_guard<std::recursive_mutex> lock(ms_safeMutex);
    if (!g_pKeSocialManager)
        g_pKeSocialManager = new KeSocialManager(params);
}

void KeSocialManager::Close()
{
    std::lock_guard<std::recursive_mutex> lock(ms_safeMutex);
    delete g_pKeSocialManager;
    g_pKeSocialManager = nullptr;
}
