#include "game/flow/Game.h"

#include "engine/online/KeChartBoost.h"
#include "engine/online/KeGameCenter.h"
#include "engine/online/KeGooglePlay.h"
#include "engine/online/KeLeaderboardManager.h"
#include "engine/online/KeSocialManager.h"
#include "game/online/GameLeaderboardManager.h"
#include "game/online/GameNotificationManager.h"
#include "game/savedata/GameSaveData.h"
#include "game/savedata/GameSaveDataProgress.h"
#include "game/savedata/GameSaveDataStage.h"

#include "engine/app/KeApp.h"
#include "engine/app/KeInputManager.h"
#include "engine/physics/KePhysicsWorld.h"
#include "engine/render/KeRenderManager.h"
#include "engine/render/KeRenderTargetClear.h"
#include "engine/ui/KeUIManager.h"
#include "game/flow/GameDebugRenderer.h"
#include "game/flow/MusicManager.h"
#include "game/flow/RaceView.h"
#include "game/modes/StateModeGraphicsDetect.h"
#include "engine/app/KeAudioLoopbackCapture.h"
#include "game/flow/World.h"
#include "game/vehicle/VehicleDebugText.h"
#include "engine/scene/KeSceneManager.h"
#include "game/hud/GlobalUI.h"
#include "game/hud/GlobalUIFadeScreen.h"
#include "game/hud/GlobalUILink.h"
#include "game/frontend/FrontEndUIBackground.h"
#include "game/flow/KeRacingGameApp.h"
#include "game/track/TrackDatabase.h"
#include "game/vehicle/ServiceCoDriver.h"
#include "game/vehicle/Vehicle.h"
#include "game/vehicle/VehicleServiceSet.h"
#include "game/vehicle/VehicleCamera.h"
#include "game/vehicle/VehicleController.h"
#include "game/vehicle/VehicleIntroCamera.h"
#include "game/vehicle/VehicleDatabase.h"
#include "game/flow/SaveDataTablesFromDatabase.h"
#include "game/savedata/GameSaveDataManager.h"
#include "game/savedata/GameSaveDataServices.h"
#include "game/frontend/FrontEndUIControlTypes.h"
#include "game/flow/GameOptionsLink.h"

const float Game::k_CLEAR_COLOUR[3] = {0.11f, 0.27f, 0.18f};
FILE* Game::ms_pRaceOutput = nullptr;
unsigned int Game::ms_uAIDriver = 0;
unsigned int Game::ms_uCarIndex = 0;
unsigned int Game::ms_uStartCamera = VehicleCamera::TYPE_DEFAULT;
KeAudioLoopbackCapture* Game::ms_pAudioCapture = nullptr;

namespace
{
const unsigned int k_COUNTDOWN_STEPS = 180;      // 3 s at 60 steps a second
const unsigned int k_FINISHED_QUIT_STEPS = 120;  // 2 s after the finish
const unsigned int k_REPORT_STEPS = 300;         // a progress line every 5 s
const unsigned int k_CAMERA_BLEND_STEPS = 105;   // 1.75 s from the intro to the player's camera
const float k_STEP = 1.0f / 60.0f;                // the physics step the counts above are made of

// 1 when a count of steps passed mark in its last increase, from before to now.
unsigned int Passed(unsigned int before, unsigned int now, unsigned int mark)
{
    return before < mark && now >= mark ? 1u : 0u;
}
}  // namespace

Game::Game() : m_pWorld(nullptr), m_pRaceView(nullptr), m_pRaceCar(nullptr), m_uRaceState(RACE_NONE), m_uRaceSteps(0), m_uCreated(0), m_uFramesUpdated(0), m_uCallsReported(0)
{
    for (unsigned int i = 0; i < VehicleAudio::BANK_COUNT; ++i)
        m_uSoundStarts[i] = m_uSoundPlaying[i] = 0;
}

Game::~Game()
{
    Destroy();
}

namespace
{
// The overlay's view of the application's presses and the race world's actions.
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
};
GameGlobalUILink s_globalUILink;
GameOptionsLink s_optionsLink;
}

void Game::Create()
{
    if (m_uCreated)
        return;
    // The game's control types join the engine's before any screen is built.
    FrontEndUIControlTypes::Register();
    FrontEndUIOptionsData::ms_pGameLink = &s_optionsLink;
    GlobalUI::ms_pLink = &s_globalUILink;
    GlobalUI::ms_pfnUpdateBackgroundStack = &FrontEndUIBackground::UpdateBackgroundStack;
    GlobalUI::Open();
    if (g_pGlobalUI)
        g_pGlobalUI->Init();
    // The save data reads the game's own tables and the fonts pack's texts
    // and icons, not the stand-ins it keeps for tools without packs.
    GameSaveDataServices& services = GameSaveDataServices::Get();
    if (g_pTrackDatabase && g_pTrackDatabase->GetNumRallies() > 0)
        ReadSaveDataTables(services.m_tables);
    if (g_pKeUIManager)
        services.DropBuiltInUI();
    // Loads the device settings and picks the save file; the save data itself
    // is loaded before the first frame, so every Update sees a tree.
    GameSaveDataManager::Open();
    if (g_pGameSaveDataManager)
        g_pGameSaveDataManager->LoadLocalData(nullptr);
    OpenOnline();
    if (ms_pAudioCapture && !ms_pAudioCapture->Attach())
        std::fprintf(stderr, "Game: no loopback audio device; the capture stays silent\n");
    MusicManager::Open();
    GameDebugRenderer::Open();
    if (g_pGlobalUI)
    {
        g_pGlobalUI->PostCreate();
        // The front end's first screen uncovers the overlay over one second; the
        // race stand-in does it until there is one.
        if (GlobalUIFadeScreen* pFade = g_pGlobalUI->GetFade())
        {
            pFade->m_fade.m_fTarget = 0.0f;
            pFade->m_fade.m_fSpeed = 1.0f;
            pFade->UpdateFade(0.0000001f);
        }
    }
    CreateRace();
    m_uCreated = 1;
}

void Game::CreateRace()
{
    if (!g_pTrackDatabase || g_pTrackDatabase->GetNumRallies() == 0 ||
        g_pTrackDatabase->GetRally(0).m_stages.GetCount() == 0)
    {
        std::fprintf(stderr, "Game: the track table has no stage to race on\n");
        return;
    }
    const TrackDatabase::Stage& stage = g_pTrackDatabase->GetRally(0).m_stages[0];
    const unsigned int carCount = g_pVehicleDatabase ? g_pVehicleDatabase->m_cars.GetCount() : 0u;
    unsigned int carIndex = ms_uCarIndex;
    if (carIndex >= carCount && carIndex > 0)
    {
        std::fprintf(stderr, "Game: the car table has no car %u (%u cars); the first car races\n", carIndex, carCount);
        carIndex = 0;
    }
    const VehicleDatabase::Car* car = carCount > 0 ? &g_pVehicleDatabase->m_cars[carIndex] : nullptr;
    m_pWorld = new World();
    if (!m_pWorld->Create(&stage, &car, car ? 1u : 0u, 0))
    {
        std::fprintf(stderr, "Game: stage \"%s\" could not be loaded\n", stage.m_name.GetText());
        delete m_pWorld;
        m_pWorld = nullptr;
        return;
    }
    m_pRaceCar = car;
    m_pRaceView = new RaceView();
    if (!m_pRaceView->Create() && g_pKeSceneManager)
        std::fprintf(stderr, "Game: the race view could not be built; the race runs unseen\n");
    m_uRaceState = RACE_LOADING;
    m_uRaceSteps = 0;
    // Headless, frame N must be the same moment of the race every run, so the
    // race waits here for its stage instead of loading behind the frames.
    if (ms_uAIDriver)
        m_pWorld->WaitForLoadBlocking();
}

void Game::StartRace()
{
    const TrackDatabase::Stage* stage = m_pWorld->GetStage();
    if (ms_pRaceOutput)
        std::fprintf(ms_pRaceOutput, "stage \"%s\" of \"%s\", %.0f m; car \"%s\"\n", stage->m_name.GetText(),
                     g_pTrackDatabase->GetRally(0).m_name.GetText(),
                     m_pWorld->GetFinishLineDistance() - m_pWorld->GetStartLineDistance(),
                     m_pWorld->GetPlayer() ? m_pRaceCar->m_displayName.GetText() : "(none)");
    if (Vehicle* player = m_pWorld->GetPlayer())
        player->GetController().SetType(ms_uAIDriver ? VehicleController::TYPE_AI : VehicleController::TYPE_HUMAN);
    m_pWorld->Restart();
    ReportSound();
    const GameSaveDataGhost& ghost = m_pWorld->GetGhost().GetGhostData();
    if (ms_pRaceOutput && !ghost.m_frames.empty())
    {
        const VehicleGhost& playback = m_pWorld->GetGhost();
        const VehicleDatabase::Car* ghostCar =
            playback.GetLoadingCar() ? playback.GetLoadingCar() : playback.GetLoadedCar();
        std::fprintf(ms_pRaceOutput, "ghost to race: %zu frames, %.2f s, car \"%s\"\n", ghost.m_frames.size(),
                     ghost.m_fTimes[0], ghostCar && ghostCar->m_displayName.GetText() ? ghostCar->m_displayName.GetText() : "(none)");
    }
    // The stage is introduced by the orbit round the car, shifted aside.
    m_pRaceView->OnWorldLoaded(*m_pWorld);
    VehicleCamera& cameras = m_pRaceView->GetCameras();
    if (ms_uStartCamera < VehicleCamera::k_TYPE_COUNT)
        cameras.SetDefaultType(static_cast<VehicleCamera::eCameraType>(ms_uStartCamera));
    m_cameraButton.Reset();
    if (VehicleIntroCamera* intro = static_cast<VehicleIntroCamera*>(cameras.GetCamera(VehicleCamera::TYPE_INTRO)))
    {
        intro->m_fSideOffsetTarget = 1.0f;
        intro->m_fSideOffsetBlend = 1.0f;
    }
    cameras.SwitchTo(VehicleCamera::TYPE_INTRO, 1);
    m_uRaceState = RACE_COUNTDOWN;
    m_uRaceSteps = 0;
}

void Game::UpdateRace(float dt)
{
    if (!m_pWorld)
        return;
    unsigned int justStarted = 0;
    if (m_uRaceState == RACE_LOADING)
    {
        if (!m_pWorld->UpdateLoading())
            return;
        StartRace();
        justStarted = 1;
    }
    UpdateCameraButton();
    // The race is counted in the physics steps the application ran since the
    // last frame (none while paused): the clocks go at the race's speed.
    const unsigned int before = m_uRaceSteps;
    if (m_pWorld->GetPhysicsWorld() && !justStarted)
        m_uRaceSteps += m_pWorld->GetPhysicsWorld()->m_uStepCount;
    m_pWorld->Update(dt);
    m_pRaceView->Update(*m_pWorld, dt);
    Vehicle* player = m_pWorld->GetPlayer();
    if (!player)
        return;
    ReportCoDriver(*player);
    CountSounds(*player);
    const ServiceStats& stats = player->GetStats();
    switch (m_uRaceState)
    {
    case RACE_COUNTDOWN:
        // The gantry counts the seconds down in red and shows green at "go".
        m_pWorld->SetStartLightSequence(
            World::GetStartLightStep(float(int(k_COUNTDOWN_STEPS) - int(m_uRaceSteps)) * k_STEP));
        // The intro's orbit hands over to the player's camera to arrive at "go".
        if (Passed(before, m_uRaceSteps, k_COUNTDOWN_STEPS - k_CAMERA_BLEND_STEPS))
            m_pRaceView->GetCameras().BlendTo(VehicleCamera::TYPE_DEFAULT, k_CAMERA_BLEND_STEPS * k_STEP, 1);
        if (m_uRaceSteps >= k_COUNTDOWN_STEPS)
        {
            m_pWorld->OnGameGo();
            m_uRaceState = RACE_RUNNING;
            m_uRaceSteps = 0;
            if (ms_pRaceOutput)
                std::fprintf(ms_pRaceOutput, "go\n");
        }
        break;
    case RACE_RUNNING:
        if (ms_pRaceOutput && m_uRaceSteps / k_REPORT_STEPS != before / k_REPORT_STEPS)
            std::fprintf(ms_pRaceOutput, "%.1f s: %.1f m, %.1f mph\n", stats.m_fTimer,
                         stats.m_fDistanceAlongTrack - m_pWorld->GetStartLineDistance(), player->GetSpeed() * 2.2367573f);
        if (stats.m_fFinishLineDistance - stats.m_fDistanceAlongTrack < 0.0f)
        {
            player->GetStats().SetFinishState(2);
            player->GetRespot().SetRespotActive(0, 0.0f);
            player->GetController().SetType(VehicleController::TYPE_FINISH);
            m_pRaceView->GetCameras().SetForceCameraType(VehicleCamera::TYPE_DEFAULT);
            m_pRaceView->GetCameras().BlendTo(VehicleCamera::TYPE_INTRO, 2.0f, 1);
            m_uRaceState = RACE_FINISHED;
            m_uRaceSteps = 0;
            if (g_pMusicManager)
                g_pMusicManager->FadeIn();
            // The stage record now holds the run's ghost when it was the
            // fastest: the next run of the program races it.
            PostRaceResult();
            if (g_pGameSaveDataManager)
                g_pGameSaveDataManager->RequestSave();
            if (ms_pRaceOutput)
            {
                std::fprintf(ms_pRaceOutput, "finish %.2f s, splits %.2f %.2f %.2f\n", stats.m_fTimer,
                             stats.m_fSplitTimes[0], stats.m_fSplitTimes[1], stats.m_fSplitTimes[2]);
                std::fprintf(ms_pRaceOutput,
                             "car sounds started: gear changes %u, blow-offs %u, skids %u, landings %u, impacts %u\n",
                             m_uSoundStarts[VehicleAudio::BANK_GEAR_UP] + m_uSoundStarts[VehicleAudio::BANK_GEAR_DOWN],
                             m_uSoundStarts[VehicleAudio::BANK_BLOW_OFF], m_uSoundStarts[VehicleAudio::BANK_SKID],
                             m_uSoundStarts[VehicleAudio::BANK_SUSPENSION],
                             m_uSoundStarts[VehicleAudio::BANK_COLLISION] +
                                 m_uSoundStarts[VehicleAudio::BANK_COLLISION_METAL]);
                const GameSaveDataGhost& ghost = m_pWorld->GetRecordedGhost();
                if (!ghost.m_frames.empty())
                    std::fprintf(ms_pRaceOutput, "ghost recorded: %zu frames, %.2f s\n", ghost.m_frames.size(),
                                 ghost.m_fTimes[0]);
            }
        }
        break;
    case RACE_FINISHED:
        // A sound capture runs on to its frame count: the results' music
        // plays after the finish. The result's upload is given time to reach
        // the table before a headless run ends.
        if (ms_uAIDriver && !ms_pAudioCapture && m_uRaceSteps >= k_FINISHED_QUIT_STEPS && g_pApp &&
            (!g_pKeLeaderboardManager || g_pKeLeaderboardManager->IsIdle() || m_uRaceSteps >= 60 * 30))
            g_pApp->m_uQuitRequested = 1;
        break;
    default:
        break;
    }
}

void Game::UpdateCameraButton()
{
    if (!g_pInputManager)
        return;
    const KeKeyboard* keyboards[KeInputManager::k_MAX_KEYBOARDS];
    const KeGamepad* gamepads[KeInputManager::k_MAX_GAMEPADS];
    const unsigned int keyboardCount = g_pInputManager->m_uNumKeyboards < KeInputManager::k_MAX_KEYBOARDS
                                           ? g_pInputManager->m_uNumKeyboards
                                           : KeInputManager::k_MAX_KEYBOARDS;
    const unsigned int gamepadCount = g_pInputManager->m_uNumGamepads < KeInputManager::k_MAX_GAMEPADS
                                          ? g_pInputManager->m_uNumGamepads
                                          : KeInputManager::k_MAX_GAMEPADS;
    for (unsigned int i = 0; i < keyboardCount; ++i)
        keyboards[i] = &g_pInputManager->m_keyboards[i];
    for (unsigned int i = 0; i < gamepadCount; ++i)
        gamepads[i] = &g_pInputManager->m_gamepads[i];
    if (m_cameraButton.Update(keyboards, keyboardCount, gamepads, gamepadCount))
        m_pRaceView->GetCameras().SetNextAvailableCamera(RaceCameraButton::k_BLEND_SECONDS);
}

void Game::ReportSound()
{
    Vehicle* player = m_pWorld->GetPlayer();
    VehicleServiceSet* services = player ? player->GetServices() : nullptr;
    VehicleAudio* audio = services ? services->GetAudio() : nullptr;
    if (!ms_pRaceOutput || !audio)
        return;
    unsigned int lines = 0;
    if (const ServiceCoDriver* coDriver = services->GetCoDriver())
    {
        for (uint32_t type = 0; type < ServiceCoDriver::NONE; ++type)
            lines += coDriver->GetVoice(type).GetCount();
    }
    std::fprintf(ms_pRaceOutput, "car sound: %u engine layers, %u shift samples, %u surface loops; co-driver lines: %u\n",
                 audio->GetLayers(VehicleAudio::LAYERS_ENGINE_ON).GetCount() +
                     audio->GetLayers(VehicleAudio::LAYERS_ENGINE_OFF).GetCount(),
                 audio->GetBank(VehicleAudio::BANK_GEAR_UP).GetCount() + audio->GetBank(VehicleAudio::BANK_GEAR_DOWN).GetCount(),
                 audio->GetBank(VehicleAudio::BANK_SKID).GetCount() + audio->GetBank(VehicleAudio::BANK_ROLLING).GetCount(),
                 lines);
}

void Game::CountSounds(Vehicle& player)
{
    VehicleAudio* audio = player.GetServices() ? player.GetServices()->GetAudio() : nullptr;
    if (!audio)
        return;
    for (unsigned int bank = 0; bank < VehicleAudio::BANK_COUNT; ++bank)
    {
        const unsigned int playing = audio->GetBank(bank).GetAnyPlaying();
        m_uSoundStarts[bank] += playing && !m_uSoundPlaying[bank] ? 1u : 0u;
        m_uSoundPlaying[bank] = playing;
    }
}

void Game::ReportCoDriver(Vehicle& player)
{
    const ServiceCoDriver* coDriver = player.GetServices() ? player.GetServices()->GetCoDriver() : nullptr;
    if (!coDriver)
        return;
    const std::vector<ServiceCoDriver::eMessageType>& spoken = coDriver->GetSpoken();
    if (spoken.size() < m_uCallsReported)
        m_uCallsReported = 0;
    for (; m_uCallsReported < spoken.size(); ++m_uCallsReported)
    {
        if (ms_pRaceOutput)
            std::fprintf(ms_pRaceOutput, "co-driver: %s\n", ServiceCoDriver::GetMessageName(spoken[m_uCallsReported]));
    }
}

void Game::Update(float dt)
{
    if (g_pMusicManager)
        g_pMusicManager->Update(dt);
    // No menu exists yet; the main menu requests a save on entry, and this
    // first frame stands in for that entry.
    if (m_uFramesUpdated == 0 && g_pGameSaveDataManager)
    {
        // A device the game knows skips the graphics-detection run: its
        // defaults are final at once.
        GameGlobalDataGFX& gfx = g_pGameSaveDataManager->GetGlobalData().m_gfx;
        if (!gfx.m_uConfigured && StateModeGraphicsDetect::SetDefaultGraphicsForPlatform(1))
            gfx.m_uConfigured = gfx.m_uConfirmed = 1;
        g_pGameSaveDataManager->RequestSave();
    }
    if (g_pGlobalUI)
        g_pGlobalUI->Update(dt);
    if (g_pGameSaveDataManager)
        g_pGameSaveDataManager->Update(dt);
    m_socialListener.Update(dt);
    m_googlePlayListener.Update(dt);
    m_gameCenterListener.Update(dt);
    UpdateRace(dt);
    if (ms_pAudioCapture)
        ms_pAudioCapture->Capture(dt);
    ++m_uFramesUpdated;
    // No state holds the top level yet, so escape belongs to the game, not the system.
    if (g_pApp)
        g_pApp->m_uEscapeQuits = 0;
}

void Game::Render()
{
    // The race's debug drawing belongs to a race under way: nothing while
    // the stage loads, when the cars are not yet on the grid.
    if (m_pWorld && m_uRaceState >= RACE_COUNTDOWN)
    {
        VehicleDebugText::NewFrame();
        m_pWorld->RenderDebug();
    }
    // The race view's window clears and draws the screen itself.
    if (!g_pRenderManager || (m_pRaceView && m_pRaceView->GetIsShowing()))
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

void Game::PostRaceResult()
{
    Vehicle* player = m_pWorld ? m_pWorld->GetPlayer() : nullptr;
    GameSaveData* save = g_pGameSaveDataManager ? g_pGameSaveDataManager->GetSaveData() : nullptr;
    GameSaveDataStage* stage = save ? save->GetCurrentStageData() : nullptr;
    if (!player || !stage)
        return;
    stage->PostTime(player->GetStats().m_fTimer, save->GetProgress()->GetLastDifficulty(), 1, ms_uCarIndex);
    if (g_pGameLeaderboardManager)
    {
        // A fetch that is due runs first and uploads after its merge; else the upload goes now.
        g_pGameLeaderboardManager->SynchroniseOnlineLeaderboardScores();
        g_pGameLeaderboardManager->UploadOnlineLeaderboardScores();
    }
}

void Game::Destroy()
{
    if (!m_uCreated)
        return;
    delete m_pRaceView;
    m_pRaceView = nullptr;
    delete m_pWorld;
    m_pWorld = nullptr;
    m_uRaceState = RACE_NONE;
    CloseOnline();
    GameDebugRenderer::Close();
    MusicManager::Close();
    GameSaveDataManager::Close();
    GlobalUI::Close();
    GlobalUI::ms_pLink = nullptr;
    FrontEndUIOptionsData::ms_pGameLink = nullptr;
    m_uCreated = 0;
}
