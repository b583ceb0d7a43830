#include "game/flow/Game.h"

#include "engine/app/KeApp.h"
#include "engine/app/KeAudioManager.h"
#include "engine/core/KeNameHash.h"
#include "engine/core/KeCoreAllocator.h"
#include "engine/render/KeRenderDebugText.h"
#include "engine/render/KeRenderManager.h"
#include "engine/render/KeRenderTargetClear.h"
#include "engine/scene/KeSceneManager.h"
#include "engine/ui/KeUIManager.h"
#include "engine/app/KeAudioLoopbackCapture.h"
#include "engine/resource/KeFileManager.h"
#include "game/flow/MusicManager.h"
#include "game/flow/RaceReport.h"
#include "game/flow/SaveDataTablesFromDatabase.h"
#include "game/flow/StateModeBase.h"
#include "game/flow/StateModeTypes.h"
#include "game/flow/World.h"
#include "game/hud/GlobalUI.h"
#include "game/savedata/GameSaveDataManager.h"
#include "game/savedata/GameSaveDataServices.h"
#include "game/track/TrackDatabase.h"
#include "game/vehicle/Vehicle.h"
#include "engine/online/KeChartBoost.h"
#include "engine/online/KeGameCenter.h"
#include "engine/online/KeGooglePlay.h"
#include "engine/online/KeSocialManager.h"
#include "game/flow/GameDebugRenderer.h"
#include "game/flow/KeRacingGameApp.h"
#include "game/hud/GlobalUIFadeScreen.h"
#include "game/hud/GlobalUILink.h"
#include "game/online/GameLeaderboardManager.h"
#include "game/online/GameNotificationManager.h"

const char* const Game::k_CONTROL_TYPES_REMOVED[k_CONTROL_TYPE_COUNT] = {
    "kestafriendinfo", "kestaleaderboard", "kestamessagestack", "kestafuel",        "kestasurface",    "kestaprofile",
    "kestastats",      "kestabutton",      "kestabackground",   "kestatuning",      "kestaoptions",    "kestasocialbutton",
    "kestadifficulty", "kestaform",        "repaircar",         "carclass",         "globeviewport",
};

const float Game::k_CLEAR_COLOUR[3] = {0.11f, 0.27f, 0.18f};
KeAudioLoopbackCapture* Game::ms_pAudioCapture = nullptr;
StateID Game::ms_uFirstState = 1;
unsigned int Game::ms_uScreenUnseen = 0;

namespace
{
// The menus' window among the scene manager's windows.
const unsigned int k_MENU_WINDOW_ORDER = 0xFFFFu;

// The audio channels a race blends up: the effects and the two engine channels.
const unsigned int k_SILENT_CHANNELS[3] = {3, 16, 17};

void (*s_installFrontEnd)() = nullptr;
void (*s_removeFrontEnd)() = nullptr;

// The overlay's view of the application's presses.
class GameGlobalUILink : public GlobalUILink
{
public:
    unsigned int GetHasJustPressedOK() override
    {
        return KeRacingGameApp::ms_pInstance ? KeRacingGameApp::ms_pInstance->GetHasJustPressedOK(0) : 0u;
    }
    unsigned int GetHasJustPressedBack() override
    {
        return KeRacingGameApp::ms_pInstance ? KeRacingGameApp::ms_pInstance->GetHasJustPressedBack(0, 0) : 0u;
    }
    unsigned int GetHasJustPressedBackUnguarded() override
    {
        return KeRacingGameApp::ms_pInstance ? KeRacingGameApp::ms_pInstance->GetHasJustPressedBackUnguarded(0, 0)
                                             : 0u;
    }
    void StartRateUs() override
    {
        if (KeRacingGameApp::ms_pInstance)
            KeRacingGameApp::ms_pInstance->m_racingPlatform.StartRateUs();
    }
    unsigned int GetWorldExists() override { return g_pWorld ? 1u : 0u; }
    void WorldStart() override
    {
        if (g_pWorld)
            g_pWorld->Start();
    }
    void WorldQuit() override
    {
        if (g_pWorld)
            g_pWorld->Quit();
    }
    void WorldQuitToNextStage() override
    {
        if (g_pWorld)
            g_pWorld->QuitToNextStage();
    }
    void WorldRestart() override
    {
        if (g_pWorld)
            g_pWorld->Restart();
    }
    // The pause's retry and quit count the run as failed: the mode's fail paths.
    void WorldFailRetry() override
    {
        if (g_pWorld && g_pWorld->m_pMode)
            g_pWorld->m_pMode->QueueFailRetry();
    }
    void WorldFailQuit() override
    {
        if (g_pWorld && g_pWorld->m_pMode)
            g_pWorld->m_pMode->QueueFailQuit();
    }
    void WorldResume(float delay) override
    {
        if (g_pWorld)
            g_pWorld->Resume(delay);
    }
    void GetPlayerVehicleInfo(float& ioTopSpeed, float&, float&) override
    {
        if (const Vehicle* player = g_pWorld ? g_pWorld->GetPlayer() : nullptr)
            ioTopSpeed = player->GetTopSpeedMPH();
    }
    unsigned int GetGameTypeIcon(unsigned int type) override
    {
        return StateModeTypes::GetGameTypeIcon(StateModeTypes::eGameType(type));
    }
    unsigned int GetGlobalGameTypeIcon(unsigned int type) override
    {
        return StateModeTypes::GetGlobalGameTypeIcon(type);
    }
    unsigned int GetGameTypeNameId(unsigned int type) override
    {
        return StateModeTypes::GetGameTypeDisplayNameKey(StateModeTypes::eGameType(type));
    }
    unsigned int GetGameTypeDescriptionId(unsigned int type) override
    {
        return StateModeTypes::GetGameTypeDescriptionKey(StateModeTypes::eGameType(type));
    }
    unsigned int GetSocialLoggedIn() override { return g_pKeSocialManager && g_pKeSocialManager->IsLoggedIn() ? 1u : 0u; }
};
GameGlobalUILink s_globalUILink;
}  // namespace

void Game::SetFrontEndHooks(void (*install)(), void (*remove)())
{
    s_installFrontEnd = install;
    s_removeFrontEnd = remove;
}

Game::Game() : m_uCreated(0), m_uFramesUpdated(0), m_uScreenBare(0xFFFFFFFFu), m_uScreenUnseen(0)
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
    if (s_installFrontEnd)
        s_installFrontEnd();
    GlobalUI::ms_pLink = &s_globalUILink;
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
    OpenOnline();
    if (ms_pAudioCapture && !ms_pAudioCapture->Attach())
        std::fprintf(stderr, "Game: no loopback audio device; the capture stays silent\n");
    MusicManager::Open();
    // The screen's text of the developer front end and the free run's key
    // list; it costs one empty draw a frame while nothing writes to it.
    if (g_pRenderManager && !g_pRenderManager->GetDebugText())
        g_pRenderManager->SetDebugText(KeCoreAllocator::New<KeRenderDebugText>());
    GameDebugRenderer::Open();
    g_pGlobalUI->PostCreate();
    // The overlay starts covered; it uncovers over one second as the first
    // screen comes up.
    if (GlobalUIFadeScreen* fade = g_pGlobalUI->GetFade())
    {
        fade->m_fade.m_fTarget = 0.0f;
        fade->m_fade.m_fSpeed = 1.0f;
    }
    ReqGoto(ms_uFirstState);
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
    m_socialListener.Update(dt);
    m_googlePlayListener.Update(dt);
    m_gameCenterListener.Update(dt);
    StateMachine::OnUpdate(dt);
    if (ms_pAudioCapture)
        ms_pAudioCapture->Capture(dt);
    ++m_uFramesUpdated;
    if (g_pApp)
        g_pApp->m_uEscapeQuits = GetEscapeWillQuitApp();
    // A bare screen is cleared after the windows drew (Render): what the
    // overlay and the HUD would draw into it is never seen, so they are left
    // out of the frame. Without drawing, that is every racing frame and each
    // frame of the loading screen's fade.
    m_uScreenBare = GetScreenIsBare();
    m_uScreenUnseen = m_uScreenBare && ms_uScreenUnseen && g_pKeSceneManager ? 1u : 0u;
    if (g_pKeSceneManager)
    {
        g_pKeSceneManager->SetScreenClearedAfterWindows(m_uScreenBare);
        g_pKeSceneManager->SetScreenUnseen(m_uScreenUnseen);
    }
}

unsigned int Game::GetScreenIsBare() const
{
    if (!g_pRenderManager || (g_pWorld && g_pWorld->GetIsShowing()) || (g_pGlobalUI && g_pGlobalUI->GetCoversScreen()))
        return 0;
    unsigned int menuFirst = 0, menuEnd = 0;
    if (g_pKeSceneManager)
        g_pKeSceneManager->GetWindows().FindRange(k_MENU_WINDOW_ORDER, menuFirst, menuEnd);
    return menuFirst == menuEnd ? 1u : 0u;
}

unsigned int Game::GetEscapeWillQuitApp() const
{
    const StateBase* top = GetTop();
    return GetDepth() == 1 && top && top->OnGetEscapeWillQuitApp() ? 1u : 0u;
}

void Game::Render()
{
    StateMachine::OnRender();
    // The race's listings and shapes only while a developer asked for them:
    // with the screen's debug text always there they would cover every race.
    if (GameDebugRenderer::Get() && GameDebugRenderer::Get()->IsDrawing())
        StateMachine::RenderDebug();
    // A race's window, or the menus' (key 0xFFFF), clears and draws the screen itself.
    // This clear comes after the windows were drawn, so it is also skipped while the
    // overlay covers the whole screen (the fade or the loading screen), which it would wipe.
    // The frame's Update has already left the screen's windows out by the same answer.
    const unsigned int bare = m_uScreenBare != 0xFFFFFFFFu ? m_uScreenBare : GetScreenIsBare();
    const unsigned int unseen = m_uScreenBare != 0xFFFFFFFFu ? m_uScreenUnseen : 0u;
    m_uScreenBare = 0xFFFFFFFFu;
    m_uScreenUnseen = 0;
    if (!bare || unseen)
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

void Game::UpdateInactive(float dt)
{
    if (g_pGameNotificationManager)
        g_pGameNotificationManager->Update(dt);
}

void Game::OnSetInactive(unsigned int inactive)
{
    StateMachine::OnSetInactive(inactive);
    if (inactive)
    {
        if (g_pGameNotificationManager)
            g_pGameNotificationManager->OnAppSetInactive();
        return;
    }
    if (g_pGameNotificationManager)
        g_pGameNotificationManager->OnAppSetActive();
    if (g_pGameLeaderboardManager)
        g_pGameLeaderboardManager->SynchroniseOnlineLeaderboardScores();
    if (g_pKeGameCenter && g_pKeGameCenter->GetIsSupported())
        g_pKeGameCenter->Connect();
}

void Game::OpenOnline()
{
    GameNotificationManager::Open();
    GameLeaderboardManager::Open();
    GameLeaderboardManager::ms_isAppInactive = [] { return g_pApp && g_pApp->m_uInactive != 0; };
    GameSaveDataServices::Get().m_pOnline = &m_onlineLink;
    // The switches were read before the link existed.
    m_onlineLink.SetNotificationsSwitch(GameSaveDataServices::Get().m_uNotifications);
    m_onlineLink.SetVideoSharingSwitch(GameSaveDataServices::Get().m_uVideoSharing);
    if (g_pKeSocialManager)
        g_pKeSocialManager->AddListener(&m_socialListener);
    if (g_pKeGooglePlay)
        g_pKeGooglePlay->m_pListener = &m_googlePlayListener;
    if (g_pKeGameCenter)
        g_pKeGameCenter->m_pListener = &m_gameCenterListener;
    if (g_pKeChartBoost)
        g_pKeChartBoost->m_pListener = &m_chartBoostListener;
    ConnectOnlineServices();
}

void Game::ConnectOnlineServices()
{
    if (g_pKeSocialManager && !g_pKeSocialManager->IsLoggedIn())
        g_pKeSocialManager->Login();
    if (g_pKeGameCenter && g_pKeGameCenter->GetIsSupported())
        g_pKeGameCenter->Connect();
}

void Game::CloseOnline()
{
    if (g_pKeSocialManager)
        g_pKeSocialManager->RemoveListener(&m_socialListener);
    if (g_pKeGooglePlay)
        g_pKeGooglePlay->m_pListener = nullptr;
    if (g_pKeGameCenter)
        g_pKeGameCenter->m_pListener = nullptr;
    if (g_pKeChartBoost)
        g_pKeChartBoost->m_pListener = nullptr;
    if (GameSaveDataServices::Get().m_pOnline == &m_onlineLink)
        GameSaveDataServices::Get().m_pOnline = nullptr;
    GameLeaderboardManager::Close();
    GameNotificationManager::Close();
}

void Game::Destroy()
{
    if (!m_uCreated)
        return;
    Flush();
    CloseOnline();
    GameDebugRenderer::Close();
    MusicManager::Close();
    GameSaveDataManager::Close();
    GlobalUI::Close();
    GlobalUI::ms_pLink = nullptr;
    if (s_removeFrontEnd)
        s_removeFrontEnd();
    if (g_pKeUIManager)
    {
        for (const char* type : k_CONTROL_TYPES_REMOVED)
            g_pKeUIManager->m_controlFactory.Remove(KeNameHash(type));
    }
    m_uCreated = 0;
}
