#include "game/flow/GameDatabase.h"

#include "engine/core/KeNameHash.h"
#include "engine/render/KeRenderManager.h"
#include "engine/resource/KeResourceManager.h"
#include "game/track/LightingDatabase.h"
#include "game/track/StyleDatabase.h"
#include "game/track/TrackDatabase.h"
#include "game/vehicle/AIDriverManager.h"
#include "game/vehicle/VehicleDatabase.h"

#include <chrono>
#include <cstdio>
#include <thread>

GameDatabase* g_pGameDatabase = nullptr;
std::recursive_mutex GameDatabase::ms_safeMutex;

// The game's shaders come first, and the others are requested once they are
// in: materials of the packs after it (the kerbs in genericfx) resolve their
// shaders by name as they register.
const char* const GameDatabase::k_BASE_PACKS[] = {
    "data/shaders/gameshaders.res",
    "data/database/database.res",
    "data/database/fonts.res",
    "data/database/frontend.res",
    "data/database/genericfx.res",
    "data/styles/terraintextures/terrainstyles.res",
    "data/styles/terrainobjects/terrainobjectsstyles.res",
    "data/styles/terraintextures/terraintextures.res",
    "data/styles/corners/corners.res",
    "data/styles/signposts/signs.res",
    "data/styles/sky/skies.res",
};
const unsigned int GameDatabase::k_BASE_PACK_COUNT = sizeof(k_BASE_PACKS) / sizeof(k_BASE_PACKS[0]);
const char* const GameDatabase::k_DATABASE_PACK = GameDatabase::k_BASE_PACKS[1];

const char* const GameDatabase::k_BASE_TABLES[] = {
    "database.excel.rallys.xls",   "database.excel.tracks.xls",  "database.excel.lighting.xls",
    "database.excel.vehicles.xls", "database.excel.engines.xls", "database.excel.aidrivers.xls",
};
const unsigned int GameDatabase::k_BASE_TABLE_COUNT = sizeof(k_BASE_TABLES) / sizeof(k_BASE_TABLES[0]);

GameDatabase::GameDatabase() : m_uDone(0), m_uFailed(0), m_uRequested(0)
{
    if (!g_pKeResourceManager)
        return;
    g_pKeResourceManager->LoadResource(KeStringT<char>(k_BASE_PACKS[0]));
    m_uRequested = 1;
}

unsigned int GameDatabase::RequestAfterShaders()
{
    if (m_uRequested == k_BASE_PACK_COUNT)
        return 1;
    // Packs finished together register in no fixed order, and a material
    // finds its shaders only among those registered before it: the others
    // wait for the shaders to be in.
    if (g_pKeResourceManager->IsLoading(KeStringT<char>(k_BASE_PACKS[0])))
        return 0;
    for (; m_uRequested < k_BASE_PACK_COUNT; ++m_uRequested)
        g_pKeResourceManager->LoadResource(KeStringT<char>(k_BASE_PACKS[m_uRequested]));
    return 0;
}

GameDatabase::~GameDatabase()
{
    if (m_uDone)
        CloseDatabases();
    if (!g_pKeResourceManager)
        return;
    // A pack still loading registers its textures as it finishes, and each
    // registration is a render task that reads the pack's own bytes. Let the
    // loads finish and the render thread run those tasks before the bytes go,
    // or a game closed early frees them under a queued task.
    for (unsigned int tries = 0; tries < 5000 && AnyBasePackLoading(); ++tries)
    {
        g_pKeResourceManager->Update();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (g_pRenderManager)
        g_pRenderManager->Flush();
    for (unsigned int i = 0; i < m_uRequested; ++i)
        g_pKeResourceManager->UnloadResource(KeStringT<char>(k_BASE_PACKS[i]));
}

unsigned int GameDatabase::AnyBasePackLoading()
{
    for (unsigned int i = 0; i < k_BASE_PACK_COUNT; ++i)
    {
        if (g_pKeResourceManager->IsLoading(KeStringT<char>(k_BASE_PACKS[i])))
            return 1;
    }
    return 0;
}

void GameDatabase::Open()
{
    std::lock_guard<std::recursive_mutex> lock(ms_safeMutex);
    if (!g_pGameDatabase)
        g_pGameDatabase = new GameDatabase();
}

void GameDatabase::Close()
{
    std::lock_guard<std::recursive_mutex> lock(ms_safeMutex);
    delete g_pGameDatabase;
    g_pGameDatabase = nullptr;
}

unsigned int GameDatabase::UpdateLoading()
{
    if (m_uDone)
        return 0;
    if (g_pKeResourceManager)
    {
        if (!RequestAfterShaders())
            return 0;
        for (unsigned int i = 0; i < k_BASE_PACK_COUNT; ++i)
        {
            if (g_pKeResourceManager->IsLoading(KeStringT<char>(k_BASE_PACKS[i])))
                return 0;
        }
        for (unsigned int i = 0; i < k_BASE_PACK_COUNT; ++i)
        {
            KeStringT<char> name(k_BASE_PACKS[i]);
            if (g_pKeResourceManager->IsFailed(name))
            {
                const char* pReason = g_pKeResourceManager->GetLoadError(name);
                std::fprintf(stderr, "GameDatabase: %s did not load: %s\n", k_BASE_PACKS[i],
                             pReason ? pReason : "unknown");
                if (m_startUpError.empty())
                    m_startUpError = std::string(k_BASE_PACKS[i]) + ": " + (pReason ? pReason : "did not load");
                ++m_uFailed;
            }
        }
        if (m_startUpError.empty())
        {
            unsigned int found = 0;
            for (unsigned int i = 0; i < k_BASE_TABLE_COUNT; ++i)
            {
                if (g_pKeResourceManager->GetDatabase().FindResourceByHash(KeNameHashFolded(k_BASE_TABLES[i])))
                    ++found;
            }
            if (found == 0)
                m_startUpError = std::string(k_DATABASE_PACK) + ": holds none of the game's tables";
        }
    }
    else
    {
        m_startUpError = "no resource manager to load the game's packs";
    }
    m_uDone = 1;
    OpenDatabases();
    return 1;
}

void GameDatabase::OpenDatabases()
{
    // Styles first: stage rows resolve their lighting while they are read, and
    // everything that draws a style needs its textures, which are in by now.
    StyleDatabase::Open();
    LightingDatabase::Open();
    VehicleDatabase::Open();
    TrackDatabase::Open();
    AIDriverManager::Open();
    if (g_pLightingDatabase)
        g_pLightingDatabase->ParseFile("database.excel.lighting.xls");
    if (g_pTrackDatabase)
        g_pTrackDatabase->ParseFile("database.excel.rallys.xls", "database.excel.tracks.xls");
    if (g_pVehicleDatabase)
        g_pVehicleDatabase->ParseFile("database.excel.vehicles.xls", "database.excel.engines.xls");
    // The driver list has no Close and outlives a game closed and opened
    // again: it is read only while it is empty, or its rows would double.
    if (g_pAIDriverManager && g_pAIDriverManager->m_drivers.GetCount() == 0)
        g_pAIDriverManager->ParseFile("database.excel.aidrivers.xls");
}

void GameDatabase::CloseDatabases()
{
    TrackDatabase::Close();
    VehicleDatabase::Close();
    StyleDatabase::Close();
    LightingDatabase::Close();
}
