/*
 * Registers a do-nothing handler for one chunk type with the resource database for as long as the
 * shared instance lives. The first Open creates the instance, whose constructor registers, and the
 * last Close deletes it, whose destructor removes the handlers again.
 */
#include "engine/ai/KeAIManager.h"

#include "engine/core/KeNameHash.h"
#include "engine/resource/KeResourceManager.h"

KeAIManager* g_pAIManager = nullptr;
unsigned int g_uAIManagerRefCount = 0;
std::recursive_mutex KeAIManager::ms_safeMutex;

namespace
{
unsigned int AITrackType()
{
    return KeNameHash("KeAITrack");
}
}  // namespace

KeAIManager::KeAIManager() : m_uRegistered(0)
{
    // Without a resource manager the instance still exists, but m_uRegistered stays 0 and the
    // destructor removes nothing.
    if (!g_pKeResourceManager)
        return;
    g_pKeResourceManager->GetDatabase().AddRegisterHandler(AITrackType(), &KeAIManager::IgnoreChunk, 0, 1);
    g_pKeResourceManager->GetDatabase().AddUnRegisterHandler(AITrackType(), &KeAIManager::IgnoreChunk, 1);
    m_uRegistered = 1;
}

KeAIManager::~KeAIManager()
{
    // A resource manager closed before us took its handler table with it.
    if (!m_uRegistered || !g_pKeResourceManager)
        return;
    g_pKeResourceManager->GetDatabase().RemoveRegisterHandler(AITrackType(), &KeAIManager::IgnoreChunk);
    g_pKeResourceManager->GetDatabase().RemoveUnRegisterHandler(AITrackType(), &KeAIManager::IgnoreChunk);
}

void KeAIManager::IgnoreChunk(void*, unsigned int, void*, unsigned int, void*) {}

void KeAIManager::Open()
{
    std::lock_guard<std::recursive_mutex> lock(ms_safeMutex);
    if (!g_pAIManager)
        g_pAIManager = new KeAIManager();
    ++g_uAIManagerRefCount;
}

void KeAIManager::Close()
{
    std::lock_guard<std::recursive_mutex> lock(ms_safeMutex);
    // An unmatched Close must stop here, or the unsigned count would wrap round to its maximum.
    if (g_uAIManagerRefCount == 0)
        return;
    if (--g_uAIManagerRefCount != 0)
        return;
    delete g_pAIManager;
    g_pAIManager = nullptr;
}
