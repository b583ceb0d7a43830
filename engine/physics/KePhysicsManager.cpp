/*
 * Builds the physics world on top of the collision manager and tears them down in reverse order.
 * Open and Close share a global pointer and a count. After two Opens, one Close leaves the count
 * at 1 and the world alive.
 */
#include "engine/physics/KePhysicsManager.h"

#include "engine/collision/KeCollisionManager.h"
#include "engine/core/KeCoreAllocator.h"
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
        KePhysicsManager* manager = KeCoreAllocator::New<KePhysicsManager>();
        KePhysicsWorld* world = manager ? KeCoreAllocator::New<KePhysicsWorld>(*g_pCollisionManager) : nullptr;
        if (!world)
        {
            // The manager's destructor would close the collision manager a second time.
            if (manager) manager->m_pWorld = nullptr;
            KeCoreAllocator::Delete(manager);
            KeCollisionManager::Close();
            return 0;
        }
        manager->m_pWorld = world;
        // Set only once the world exists, so after a failed Open the next call tries again.
        g_pPhysicsManager = manager;
    }
    ++g_uPhysicsManagerRefCount;
    return 1;
}

void KePhysicsManager::Close()
{
    // A surplus Close stops here; decrementing would wrap the unsigned count.
    if (g_uPhysicsManagerRefCount == 0) return;
    if (--g_uPhysicsManagerRefCount != 0) return;
    KeCoreAllocator::Delete(g_pPhysicsManager);
    g_pPhysicsManager = nullptr;
}

KePhysicsManager::~KePhysicsManager()
{
    if (!m_pWorld) return;
    // Goes before the collision manager, which it was constructed on.
    KeCoreAllocator::Delete(m_pWorld);
    m_pWorld = nullptr;
    KeCollisionManager::Close();
}

void KePhysicsManager::Update(float frameTime)
{
    if (m_pWorld) m_pWorld->OnUpdate(frameTime);
}
