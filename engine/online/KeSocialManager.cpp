#include "engine/online/KeSocialManager.h"

KeSocialManager* g_pSocialManager = nullptr;
std::recursive_mutex KeSocialManager::ms_safeMutex;

void KeSocialManager::Open(const KeSocialParams& params)
{
    std::lock_guard<std::recursive_mutex> lock(ms_safeMutex);
    if (!g_pSocialManager)
        g_pSocialManager = new KeSocialManager(params);
}

void KeSocialManager::Close()
{
    std::lock_guard<std::recursive_mutex> lock(ms_safeMutex);
    delete g_pSocialManager;
    g_pSocialManager = nullptr;
}
