#include "engine/ai/KeAIManager.h"

KeAIManager* g_pKeAIManager = nullptr;
std::recursive_mutex KeAIManager::ms_safeMutex;

void KeAIManager::Open()
{
    std::lock_guard<std::recursive_mutex> lock(ms_safeMutex);
    if (!g_pKeAIManager)
        g_pKeAIManager = new KeAIManager();
}

void KeAIManager::Close()
{
    std::lock_guard<std::recursive_mutex> lock(ms_safeMutex);
    delete g_pKeAIManager;
    g_pKeAIManager = nullptr;
}
