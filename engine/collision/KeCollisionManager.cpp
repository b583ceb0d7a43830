/*
 * Keeps one reference-counted collision world and ties collision-resource chunks to the resource
 * database. The first Open creates the object, whose constructor installs the handlers; the Close
 * that brings the count to 0 deletes it, and the destructor removes them. Both steps are skipped
 * without a resource manager, so it must exist at the first Open and still exist at the last
 * Close.
 */
#include "engine/collision/KeCollisionManager.h"

#include "engine/collision/KeCollisionResource.h"
#include "engine/core/KeNameHash.h"
#include "engine/resource/KeResourceDatabase.h"
#include "engine/resource/KeResourceManager.h"

KeCollisionManager* g_pCollisionManager = nullptr;
uint32_t g_uCollisionManagerRefCount = 0;

namespace
{
// Collision resources are used in place through the model that holds them;
// registering them needs no work beyond the validation.
void RegisterCollisionResource(void*, uint32_t, void*, uint32_t, void*) {}
void UnRegisterCollisionResource(void*, uint32_t, void*, uint32_t, void*) {}

uint32_t ValidateCollisionResource(const void* payload, uint32_t payloadSize, const void*, uint32_t)
{
    return KeCollisionResource::Validate(payload, payloadSize);
}

// Adding and removing handlers both take the id from here, so the two always match.
uint32_t CollisionResourceTypeId()
{
    return KeNameHash("KeCollisionResource");
}
}

KeCollisionManager::KeCollisionManager()
{
    if (!g_pKeResourceManager) return;
    KeResourceDatabase& db = g_pKeResourceManager->GetDatabase();
    db.AddValidateHandler(CollisionResourceTypeId(), &ValidateCollisionResource);
    db.AddRegisterHandler(CollisionResourceTypeId(), &RegisterCollisionResource, 0, 1);
    db.AddUnRegisterHandler(CollisionResourceTypeId(), &UnRegisterCollisionResource, 1);
}

KeCollisionManager::~KeCollisionManager()
{
    if (!g_pKeResourceManager) return;
    KeResourceDatabase& db = g_pKeResourceManager->GetDatabase();
    db.RemoveUnRegisterHandler(CollisionResourceTypeId(), &UnRegisterCollisionResource);
    db.RemoveRegisterHandler(CollisionResourceTypeId(), &RegisterCollisionResource);
    db.RemoveValidateHandler(CollisionResourceTypeId(), &ValidateCollisionResource);
}

void KeCollisionManager::Open()
{
    if (!g_pCollisionManager) g_pCollisionManager = new KeCollisionManager();
    ++g_uCollisionManagerRefCount;
}

void KeCollisionManager::Close()
{
    // A surplus Close stops here; otherwise the unsigned count would wrap from 0 to 4294967295.
    if (g_uCollisionManagerRefCount == 0) return;
    if (--g_uCollisionManagerRefCount == 0)
    {
        delete g_pCollisionManager;
        // Open tests this pointer, so it must be null before a new manager can be made.
        g_pCollisionManager = nullptr;
    }
}
