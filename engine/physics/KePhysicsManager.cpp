#include "engine/physics/KePhysicsManager.h"

#include <new>

#include "engine/collision/KeCollisionManager.h"
#include "engine/physics/KePhysicsWorld.h"

KePhysicsManager* g_pPhysicsManager = nullptr;
unsigned int g_uPhysicsManagerRefCount = 0;

unsigned int KePhysicsManager::Open()
{
    if (!g_pPhysicsManager)
    {
        KeCollisionManager::Open();
        if (!g_pCollisionManager)
        {
            KeCollisionManager::Close();
            return 0;
        }
        KePhysicsManager* manager = new (std::nothrow) KePhysicsManager();
        KePhysicsWorld* world = manager ? new (std::nothrow) KePhysicsWorld(*g_pCollisionManager) : nullptr;
        if (!world)
        {
            delete manager;
            KeCollisionManager::Close();
            return 0;
        }
        manager->m_pWorld = world;
        g_pPhysicsManager = manager;
    }
    ++g_uPhysicsManagerRefCount;
    return 1;
}

void KePhysicsManager::Close()
{
    if (g_uPhysicsManagerRefCount == 0) return;
    if (--g_uPhysicsManagerRefCount != 0) return;
    delete g_pPhysicsManager;
    g_pPhysicsManager = nullptr;
}

KePhysicsManager::~KePhysicsManager()
{
    delete m_pWorld;
    m_pWorld = nullptr;
    KeCollisionManager::Close();
}

void KePhysicsManager::Update(float frameTime)
{
    if (m_pWorld) m_pWorld->OnUpdate(frameTime);
}
