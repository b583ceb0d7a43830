/*
 * Creates and destroys the single save data manager under a lock. The manager owns the sections
 * handed to AddSaveData and deletes them when Close destroys it.
 */
#include "engine/resource/KeSaveDataManager.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/core/KeCoreMutexLock.h"
#include "engine/resource/KeSaveData.h"

KeCoreMutex KeSaveDataManager::ms_safeMutex;
KeSaveDataManager* g_pKeSaveDataManager = nullptr;

void KeSaveDataManager::Open()
{
    KeCoreMutexLock lock(ms_safeMutex);
    if (!g_pKeSaveDataManager)
    {
        g_pKeSaveDataManager = KeCoreAllocator::New<KeSaveDataManager>();
    }
}

void KeSaveDataManager::Close()
{
    KeCoreMutexLock lock(ms_safeMutex);
    KeCoreAllocator::Delete(g_pKeSaveDataManager);
    g_pKeSaveDataManager = nullptr;
}

KeSaveDataManager::~KeSaveDataManager()
{
    for (KeSaveData* data : m_data)
    {
        KeCoreAllocator::Delete(data);
    }
    m_data.IntDeleteAll();
}

void KeSaveDataManager::AddSaveData(KeSaveData* data)
{
    // Null is ignored. Add an object only once, since the destructor deletes every entry.
    if (data)
    {
        m_data.Add(data);
    }
}
