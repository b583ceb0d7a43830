#include "engine/collision/KeCollisionManager.h"

KeCollisionManager* g_pCollisionManager = nullptr;
uint32_t g_uCollisionManagerRefCount = 0;

void KeCollisionManager::Open()
{
    if (!g_pCollisionManager) g_pCollisionManager = new KeCollisionManager();
    ++g_uCollisionManagerRefCount;
}

void KeCollisionManager::Close()
{
    if (g_uCollisionManagerRefCount == 0) return;
    if (--g_uCollisionManagerRefCount == 0)
    {
        delete g_pCollisionManager;
        g_pCollisionManager = nullptr;
    }
}
