#include "engine/scene/KeSceneManager.h"

#include "engine/resource/KeResourceDatabase.h"
#include "engine/resource/KeResourceManager.h"
#include "engine/scene/KeSceneNodeImage.h"
#include "engine/scene/KeSceneRTTI.h"

KeSceneManager* g_pKeSceneManager = nullptr;
std::recursive_mutex KeSceneManager::ms_safeMutex;

KeSceneManager::KeSceneManager() : m_pDatabase(nullptr)
{
    InitialiseAllRTTI();
    if (!g_pKeResourceManager)
        return;
    m_pDatabase = &g_pKeResourceManager->GetDatabase();
    KeSceneNodeImage::InstallHandlers(*m_pDatabase);
}

KeSceneManager::~KeSceneManager()
{
    // A database that closed meanwhile took its handler lists with it.
    if (m_pDatabase && g_pKeResourceManager && &g_pKeResourceManager->GetDatabase() == m_pDatabase)
        KeSceneNodeImage::RemoveHandlers(*m_pDatabase);
    else
        KeSceneNodeImage::Clear();
}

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
