#include "game/flow/Game.h"

#include "engine/app/KeApp.h"
#include "engine/render/KeRenderManager.h"
#include "engine/render/KeRenderTargetClear.h"
#include "game/hud/GlobalUI.h"
#include "game/savedata/GameSaveDataManager.h"

const float Game::k_CLEAR_COLOUR[3] = {0.11f, 0.27f, 0.18f};

Game::Game() : m_uCreated(0), m_uFramesUpdated(0)
{
}

Game::~Game()
{
    Destroy();
}

void Game::Create()
{
    if (m_uCreated)
        return;
    if (!g_pGlobalUI)
        g_pGlobalUI = new GlobalUI();
    // Loads the device settings and picks the save file; the save data itself
    // is loaded before the first frame, so every Update sees a tree.
    GameSaveDataManager::Open();
    if (g_pGameSaveDataManager)
        g_pGameSaveDataManager->LoadLocalData(nullptr);
    m_uCreated = 1;
}

void Game::Update(float dt)
{
    // No menu exists yet; the main menu requests a save on entry, and this
    // first frame stands in for that entry.
    if (m_uFramesUpdated == 0 && g_pGameSaveDataManager)
        g_pGameSaveDataManager->RequestSave();
    if (g_pGameSaveDataManager)
        g_pGameSaveDataManager->Update(dt);
    ++m_uFramesUpdated;
    // No state holds the top level yet, so escape belongs to the game, not the system.
    if (g_pApp)
        g_pApp->m_uEscapeQuits = 0;
}

void Game::Render()
{
    if (!g_pRenderManager)
        return;
    KeRenderTargetClear clear;
    clear.m_flags = KeRenderTargetClear::k_colour | KeRenderTargetClear::k_depth;
    clear.m_red = k_CLEAR_COLOUR[0];
    clear.m_green = k_CLEAR_COLOUR[1];
    clear.m_blue = k_CLEAR_COLOUR[2];
    clear.m_alpha = 1.0f;
    g_pRenderManager->AddTaskCopy(g_pRenderManager, &KeRenderManager::RenderThreadClearRenderTarget, &clear,
                                  sizeof(clear));
}

void Game::UpdateInactive(float)
{
}

void Game::OnSetInactive(unsigned int)
{
}

void Game::Destroy()
{
    if (!m_uCreated)
        return;
    GameSaveDataManager::Close();
    delete g_pGlobalUI;
    g_pGlobalUI = nullptr;
    m_uCreated = 0;
}
