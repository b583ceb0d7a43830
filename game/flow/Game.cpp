#include "game/flow/Game.h"

#include "engine/app/KeApp.h"
#include "engine/render/KeRenderManager.h"
#include "engine/render/KeRenderTargetClear.h"
#include "engine/ui/KeUIManager.h"
#include "game/hud/GlobalUI.h"
#include "game/savedata/GameSaveDataManager.h"
#include "game/frontend/FrontEndUILeaderboard.h"
#include "game/frontend/FrontEndUIMessageInfo.h"
#include "game/frontend/FrontEndUIStats.h"
#include "game/frontend/FrontEndUIFuel.h"
#include "game/hud/HUDMessageStack.h"
#include "game/frontend/FrontEndUISurface.h"
#include "game/frontend/FrontEndUIProfile.h"
#include "game/frontend/FrontEndUIButton.h"
#include "game/frontend/FrontEndUIBackground.h"
#include "game/frontend/FrontEndUITuning.h"
#include "game/frontend/FrontEndUIOptions.h"
#include "game/frontend/FrontEndUISocialButton.h"
#include "game/frontend/FrontEndUIDifficulty.h"
#include "game/frontend/FrontEndUIForm.h"
#include "game/frontend/FrontEndUIRepairCar.h"
#include "game/frontend/FrontEndUICarClass.h"
#include "game/frontend/FrontEndUIGlobeViewport.h"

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
    // The game's control types join the engine's before any screen is built.
    if (g_pKeUIManager)
    {
        g_pKeUIManager->AddControlCreation<FrontEndUILeaderboard>("kestaleaderboard");
        g_pKeUIManager->AddControlCreation<FrontEndUIMessageInfo>("kestafriendinfo");
        g_pKeUIManager->AddControlCreation<FrontEndUIStats>("kestastats");
        g_pKeUIManager->AddControlCreation<FrontEndUIFuel>("kestafuel");
        g_pKeUIManager->AddControlCreation<HUDMessageStack>("kestamessagestack");
        g_pKeUIManager->AddControlCreation<FrontEndUISurface>("kestasurface");
        g_pKeUIManager->AddControlCreation<FrontEndUIProfile>("kestaprofile");
        g_pKeUIManager->AddControlCreation<FrontEndUIButton>("kestabutton");
        g_pKeUIManager->AddControlCreation<FrontEndUIBackground>("kestabackground");
        g_pKeUIManager->AddControlCreation<FrontEndUITuning>("kestatuning");
        g_pKeUIManager->AddControlCreation<FrontEndUIOptions>("kestaoptions");
        g_pKeUIManager->AddControlCreation<FrontEndUISocialButton>("kestasocialbutton");
        g_pKeUIManager->AddControlCreation<FrontEndUIDifficulty>("kestadifficulty");
        g_pKeUIManager->AddControlCreation<FrontEndUIForm>("kestaform");
        g_pKeUIManager->AddControlCreation<FrontEndUIRepairCar>("repaircar");
        g_pKeUIManager->AddControlCreation<FrontEndUICarClass>("carclass");
        g_pKeUIManager->AddControlCreation<FrontEndUIGlobeViewport>("globeviewport");
    }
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
