#include "engine/resource/KeSplineManager.h"

#include "engine/core/KeCoreMutexLock.h"
#include "engine/core/KeNameHash.h"
#include "engine/resource/KeResourceDatabase.h"
#include "engine/resource/KeResourceManager.h"
#include "engine/resource/KeResourceSpline.h"

#include <cstdint>

KeCoreMutex KeSplineManager::ms_safeMutex;
KeSplineManager* g_pKeSplineManager = nullptr;

namespace
{
// Splines are read in place where they were loaded; registering one needs no
// work beyond the database's own name entry.
void RegisterSplineResource(void*, uint32_t, void*, uint32_t, void*) {}
void UnRegisterSplineResource(void*, uint32_t, void*, uint32_t, void*) {}

uint32_t SplineTypeId()
{
    return KeNameHash(KeResourceSpline::k_TypeName);
}
}  // namespace

KeSplineManager::KeSplineManager() : m_pDatabase(nullptr)
{
    if (!g_pKeResourceManager)
    {
        return;
    }
    m_pDatabase = &g_pKeResourceManager->GetDatabase();
    m_pDatabase->AddRegisterHandler(SplineTypeId(), &RegisterSplineResource, 0, 1);
    m_pDatabase->AddUnRegisterHandler(SplineTypeId(), &UnRegisterSplineResource, 1);
}

KeSplineManager::~KeSplineManager()
{
    // Both handlers go, so a later Open does not install the register
    // handler a second time. A database that closed meanwhile took its
    // handler lists with it.
    if (!m_pDatabase || !g_pKeResourceManager || &g_pKeResourceManager->GetDatabase() != m_pDatabase)
    {
        return;
    }
    m_pDatabase->RemoveUnRegisterHandler(SplineTypeId(), &UnRegisterSplineResource);
    m_pDatabase->RemoveRegisterHandler(SplineTypeId(), &RegisterSplineResource);
}

void KeSplineManager::Open()
{
    KeCoreMutexLock lock(ms_safeMutex);
    if (!g_pKeSplineManager)
    {
        g_pKeSplineManager = new KeSplineManager();
    }
}

void KeSplineManager::Close()
{
    KeCoreMutexLock lock(ms_safeMutex);
    delete g_pKeSplineManager;
    g_pKeSplineManager = nullptr;
}
