#include "engine/particle/KeParticleManager.h"

KeParticleManager* g_pKeParticleManager = nullptr;
std::recursive_mutex KeParticleManager::ms_safeMutex;

void KeParticleManager::Open()
{
    std::lock_guard<std::recursive_mutex> lock(ms_safeMutex);
    if (!g_pKeParticleManager)
        g_pKeParticleManager = new KeParticleManager();
}

void KeParticleManager::Close()
{
    std::lock_guard<std::recursive_mutex> lock(ms_safeMutex);
    delete g_pKeParticleManager;
    g_pKeParticleManager = nullptr;
}

void KeParticleManager::Update(float)
{
}
