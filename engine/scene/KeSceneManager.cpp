#include "engine/scene/KeSceneManager.h"

KeSceneManager* g_pKeSceneManager = nullptr;
std::recursive_mutex KeSceneManager::ms_safeMutex;

void KeSceneManager::Open()
{
    std::lock_guard<std::recursive_mutex> lock(ms_safeMutex);
    if (!g_pKeSceneManager)
        g_pKeSceneManager = new KeSceneManager();
}

void KeSceneManager::Close()
{
    std::lock_guard<std::recursive_mutex> lock(ms_safeMutex);
    delete g_pKeSceneManager;
    g_pKeSceneManager = nullptr;
}

void KeSceneManager::Update(float)
{
}

void KeSceneManager::Render()
{
}
