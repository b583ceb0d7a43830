#include "engine/online/KeNotificationManager.h"

KeNotificationManager* g_pNotificationManager = nullptr;
std::recursive_mutex KeNotificationManager::ms_safeMutex;

void KeNotificationManager::Open(const KeNotificationsParams& params)
{
    std::lock_guard<std::recursive_mutex> lock(ms_safeMutex);
    if (!g_pNotificationManager)
        g_pNotificationManager = new KeNotificationManager(params);
}

void KeNotificationManager::Close()
{
    std::lock_guard<std::recursive_mutex> lock(ms_safeMutex);
    delete g_pNotificationManager;
    g_pNotificationManager = nullptr;
}
