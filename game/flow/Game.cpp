#include "game/flow/Game.h"

#include "engine/app/KeApp.h"
#include "engine/app/KeAudioManager.h"
#include "engine/core/KeNameHash.h"
#include "engine/render/KeRenderManager.h"
#include "engine/render/KeRenderTargetClear.h"
#include "engine/ui/KeUIManager.h"
#include "engine/app/KeAudioLoopbackCapture.h"
#include "engine/resource/KeFileManager.h"
#include "game/flow/MusicManager.h"
#include "game/flow/RaceReport.h"
#include "game/flow/RaceView.h"
#include "game/flow/SaveDataTablesFromDatabase.h"
#include "game/flow/World.h"
#include "game/hud/GlobalUI.h"
#include "game/savedata/GameSaveDataManager.h"
#include "game/savedata/GameSaveDataServices.h"
#include "game/track/TrackDatabase.h"

const char* const Game::k_CONTROL_TYPES_REMOVED[k_CONTROL_TYPE_COUNT] = {
    "kestafriendinfo", "kestaleaderboard", "kestamessagestack", "kestafuel",        "kestasurface",    "kestaprofile",
    "kestastats",      "kestabutton",      "kestabackground",   "kestatuning",      "kestaoptions",    "kestasocialbutton",
    "kestadifficulty", "kestaform",        "repaircar",         "carclass",         "globeviewport",
};

const float Game::k_CLEAR_COLOUR[3] = {0.11f, 0.27f, 0.18f};
KeAudioLoopbackCapture* Game::ms_pAudioCapture = nullptr;

namespace
{
// The audio channels a race blends up: the effects and the two engine channels.
const unsigned int k_SILENT_CHANNELS[3] = {3, 16, 17};

void (*s_registerControlTypes)() = nullptr;
}  // namespace

void Game::SetControlTypeRegistration(void (*registration)())
{
    s_registerControlTypes = registration;
}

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
    if (g_pKeAudioManager)
    {
        for (unsigned int channel : k_SILENT_CHANNELS)
        {
            g_pKeAudioManager->m_fChannelVolumes[channel] = 0.0f;
            g_pKeAudioManager->m_fChannelTargets[channel] = 0.0f;
        }
    }
    // The game's control types join the engine's before any screen is built.
    if (s_registerControlTypes)
        s_registerControlTypes();
    GlobalUI::Open();
    g_pGlobalUI->Init();
    // The save data reads the game's own tables and the fonts pack's texts
    // and icons, not the stand-ins it keeps for tools without packs.
    GameSaveDataServices& services = GameSaveDataServices::Get();
    if (g_pTrackDatabase && g_pTrackDatabase->GetNumRallies() > 0)
        ReadSaveDataTables(services.m_tables);
    if (g_pKeUIManager)
        services.DropBuiltInUI();
    GameSaveDataManager::Open();
    if (g_pFileManager)
        g_pFileManager->GetPlatform().SyncCloudData();
    if (g_pGameSaveDataManager)
        g_pGameSaveDataManager->LoadLocalData(nullptr);
    if (ms_pAudioCapture && !ms_pAudioCapture->Attach())
        std::fprintf(stderr, "Game: no loopback audio device; the capture stays silent\n");
    MusicManager::Open();
    g_pGlobalUI->PostCreate();
    ReqGoto(1);
    m_uCreated = 1;
}

void Game::Update(float dt)
{
    RaceReport::ms_uFrame = m_uFramesUpdated;
    if (g_pMusicManager)
        g_pMusicManager->Update(dt);
    if (g_pGlobalUI)
        g_pGlobalUI->Update(dt);
    if (g_pGameSaveDataManager)
        g_pGameSaveDataManager->Update(dt);
    StateMachine::OnUpdate(dt);
    if (ms_pAudioCapture)
        ms_pAudioCapture->Capture(dt);
    ++m_uFramesUpdated;
    if (g_pApp)
        g_pApp->m_uEscapeQuits = GetEscapeWillQuitApp();
}

unsigned int Game::GetEscapeWillQuitApp() const
{
    const StateBase* top = GetTop();
    return GetDepth() == 1 && top && top->OnGetEscapeWillQuitApp() ? 1u : 0u;
}

void Game::Render()
{
    StateMachine::OnRender();
    StateMachine::RenderDebug();
    // A race's window clears and draws the screen itself.
    const RaceView* view = g_pWorld ? g_pWorld->GetView() : nullptr;
    if (!g_pRenderManager || (view && view->GetIsShowing()))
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

void Game::OnSetInactive(unsigned int inactive)
{
    StateMachine::OnSetInactive(inactive);
}

void Game::Destroy()
{
    if (!m_uCreated)
        return;
    Flush();
    MusicManager::Close();
    GameSaveDataManager::Close();
    GlobalUI::Close();
    if (g_pKeUIManager)
    {
        for (const char* type : k_CONTROL_TYPES_REMOVED)
            g_pKeUIManager->m_controlFactory.Remove(KeNameHash(type));
    }
    m_uCreated = 0;
}
