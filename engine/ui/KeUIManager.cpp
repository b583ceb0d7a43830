#include "engine/ui/KeUIManager.h"

KeUIManager* g_pKeUIManager = nullptr;
std::recursive_mutex KeUIManager::ms_safeMutex;

void KeUIManager::Open()
{
    std::lock_guard<std::recursive_mutex> lock(ms_safeMutex);
    if (!g_pKeUIManager)
        g_pKeUIManager = new KeUIManager();
}

void KeUIManager::Close()
{
    std::lock_guard<std::recursive_mutex> lock(ms_safeMutex);
    delete g_pKeUIManager;
    g_pKeUIManager = nullptr;
}
