/*
 * Runs the game as an application: it opens the online services and the game database, creates the
 * Game once the database has loaded, and then forwards frame calls to it. m_uLoading is the gate
 * between the two phases: OnMainCreate sets it, OnMainUpdate clears it just before Game::Create,
 * and while it is set the Game gets no updates, renders or activity changes. The render-thread
 * callbacks do not look at it. The button queries read the input manager directly and use the
 * message box state and m_uEscapeQuits to decide who may act on a press.
 */
#include "game/flow/KeRacingGameApp.h"

#include "engine/app/KeEventTracker.h"
#include "engine/app/KeInputManager.h"
#include "engine/core/KeCoreAllocator.h"
#include "engine/core/KeNameHash.h"
#include "engine/core/linux/KeCoreThread_Platform.h"
#include "engine/online/KeChartBoost.h"
#include "engine/online/KeGameCenter.h"
#include "engine/online/KeGooglePlay.h"
#include "engine/online/KeKamcord.h"
#include "engine/online/KeLeaderboardManager.h"
#include "engine/online/KeNotificationManager.h"
#include "engine/online/KeOnlineMainQueue.h"
#include "engine/online/KeSocialManager.h"
#include "engine/physics/KePhysicsManager.h"
#include "engine/physics/KePhysicsWorld.h"
#include "engine/render/KeRenderManager.h"
#include "engine/resource/KeResourceManager.h"
#include "engine/resource/KeSplineManager.h"
#include "engine/ui/KeUIManager.h"
#include "game/flow/Game.h"
#include "game/flow/GameDatabase.h"
#include "game/flow/StateModeBase.h"
#include "game/hud/GlobalUI.h"
#include "game/track/TrackUIManagerLink.h"
#include "game/trackgen/TrackGenDebugSwitches.h"
#include "game/trackgen/TrackGenTunables.h"

#include <cstdio>

KeRacingGameApp* KeRacingGameApp::ms_pInstance = nullptr;
unsigned int KeRacingGameApp::ms_uWaitForOnline = 0;

namespace
{
void DrainOnline()
{
    // The wait comes before the drain, so that answers arriving during it can still be delivered
    // in this frame.
    if (KeRacingGameApp::ms_uWaitForOnline && g_pKeLeaderboardManager)
        g_pKeLeaderboardManager->WaitForAnswers();
    KeOnlineMainQueue::Drain();
}
}  // namespace

namespace
{
const unsigned int k_KEY_RETURN = 40;
const unsigned int k_KEY_ESCAPE = 41;

// The track data's way to the UI manager, installed while the databases are open.
TrackUIManagerLink g_trackUILink;
}

// m_racingPlatform receives a reference to an app that is still being constructed, so its
// constructor may keep the reference but cannot count on the other members yet.
KeRacingGameApp::KeRacingGameApp() : m_racingPlatform(*this), m_pGame(nullptr), m_uLoading(0), m_uStartUpFailed(0), m_uRaceLoadFailed(0)
{
    ms_pInstance = this;
    m_shortId = "kr";
    // The Game is only allocated here. Create waits for the database, so a non-null m_pGame does
    // not mean that the Game is ready.
    m_pGame = KeCoreAllocator::New<Game>();
    m_params.m_uWidth = 1280;
    m_params.m_uHeight = 720;
    m_params.m_uWindowed = 1;
    m_params.m_uOrientations = 1;
    m_params.m_uColour16 = 0;
}

KeRacingGameApp::~KeRacingGameApp()
{
    KeCoreAllocator::Delete(m_pGame);
    m_pGame = nullptr;
    // A later instance may have taken the pointer over, so it is cleared only while it still
    // refers to this one.
    if (ms_pInstance == this)
        ms_pInstance = nullptr;
}

void KeRacingGameApp::OnMainCreate()
{
    m_uLoading = 1;
    // Back starts out belonging to the screens. While this flag is 1, a press is reported by
    // GetHasJustPressedBackToLeave instead, unless a message box is showing.
    m_uEscapeQuits = 0;
    m_racingPlatform.OnMainCreate();
}

void KeRacingGameApp::OnMainOpen()
{
    // Most services below open in the same three steps: the platform fills the parameters, the
    // app's own Get function then works on the same object and so has the last word, and the
    // service opens with the result. Swapping the first two would let platform values replace the
    // app's.
    m_racingPlatform.OnMainOpen();

    Step("open KeSplineManager");
    KeSplineManager::Open();

    KeEventTrackerParams trackerParams;
    m_racingPlatform.CreateEventTrackerParams(trackerParams);
    GetEventTrackerParams(trackerParams);
    Step("open KeEventTracker");
    KeEventTracker::Open(trackerParams);

    KeLeaderboardParams leaderboardParams;
    m_racingPlatform.CreateLeaderboardParams(leaderboardParams);
    GetLeaderboardParams(leaderboardParams);
    Step("open KeLeaderboardManager");
    KeLeaderboardManager::Open(leaderboardParams);

    KeSocialParams socialParams;
    m_racingPlatform.CreateSocialParams(socialParams);
    GetSocialParams(socialParams);
    Step("open KeSocialManager");
    KeSocialManager::Open(socialParams);

    KeKamcordParams kamcordParams;
    m_racingPlatform.CreateKamcordParams(kamcordParams);
    GetKamcordParams(kamcordParams);
    Step("open KeKamcord");
    KeKamcord::Open(kamcordParams);

    KeNotificationsParams notificationParams;
    m_racingPlatform.CreateNotificationParams(notificationParams);
    GetNotificationParams(notificationParams);
    Step("open KeNotificationManager");
    KeNotificationManager::Open(notificationParams);

    // There is no platform step for this service; its parameters come from GetGooglePlayParams
    // alone.
    KeGooglePlayParams googlePlayParams;
    GetGooglePlayParams(googlePlayParams);
    Step("open KeGooglePlay");
    KeGooglePlay::Open(googlePlayParams);

    KeGameCenterParams gameCenterParams;
    m_racingPlatform.CreateGameCenterParams(gameCenterParams);
    GetGameCenterParams(gameCenterParams);
    Step("open KeGameCenter");
    KeGameCenter::Open(gameCenterParams);

    KeChartBoostParams chartBoostParams;
    m_racingPlatform.CreateChartBoostParams(chartBoostParams);
    GetChartBoostParams(chartBoostParams);
    Step("open KeChartBoost");
    KeChartBoost::Open(chartBoostParams);
    // The flag is a member of the manager, so it can be set only after Open.
    if (g_pKeChartBoost)
        g_pKeChartBoost->m_uAdvertsOn = 0;

    // The race moves at real speed whatever the frame rate: the frame's time
    // is run in fixed 1/60 s steps, at most three a frame (a slower frame
    // loses the rest rather than piling it onto the next).
    if (KePhysicsWorld* world = g_pPhysicsManager ? g_pPhysicsManager->GetWorld() : nullptr)
    {
        world->m_fixedStep = 1.0f / 60.0f;
        // Three steps cover 3/60 = 0.05 s, so the race keeps real time down to 20 frames a second.
        // A frame of 0.1 s moves it by 0.05 s and drops the other 0.05 s.
        world->m_uMaxSteps = 3;
    }

    // The generator's switches are listed from start-up, before any stage is
    // built; their static registrars only run when something links them in.
    TrackGenTunables::ExposeLive(0);
    TrackGenDebugSwitches::ExposeLive(0);

    // Stage and rally names are made from the UI's string tables while the
    // databases open.
    TrackUILink::Set(&g_trackUILink);
    Step("open GameDatabase");
    // Loading is not finished when this returns; OnMainUpdate polls UpdateLoading until it reports
    // the data loaded.
    GameDatabase::Open();

    // An empty language code is passed on as null, which leaves the choice of language to
    // LanguageHashFromCode.
    if (g_pKeUIManager)
        g_pKeUIManager->SetCurrentLanguage(
            KeUIManager::LanguageHashFromCode(m_languageCode.IsEmpty() ? nullptr : m_languageCode.GetText()));

    if (g_pKeEventTracker)
        g_pKeEventTracker->m_platform.TrackAppOpened();
}

void KeRacingGameApp::OnMainUpdate(float dt)
{
    // The online services' answers reach their listeners here, on the game thread.
    DrainOnline();
    // Online answers and notifications are handled before the loading check, so they are served
    // while the packs are still coming in.
    if (g_pKeNotificationManager)
        g_pKeNotificationManager->Update();
    if (m_uLoading)
    {
        unsigned int loaded = g_pGameDatabase ? g_pGameDatabase->UpdateLoading() : 0;
        // Headless runs wait here for the packs, so the game is created in the
        // same frame every run and keyed input, counted in the program's
        // frames, meets the same screens however loaded the machine is.
        while (!loaded && g_pGameDatabase && !g_pGameDatabase->GetLoadDone() && StateModeBase::ms_uWaitForLoads)
        {
            // This loop holds up the frame, so it has to drive resource loading and flush the
            // render work itself, then sleep briefly before polling again.
            if (g_pKeResourceManager)
                g_pKeResourceManager->Update();
            if (g_pRenderManager)
                g_pRenderManager->Flush();
            KeCoreThread_Platform::SleepSlot(1);
            // The loop also ends when GetLoadDone is set but this still returns 0; m_uLoading then
            // stays set and the next frame polls again.
            loaded = g_pGameDatabase->UpdateLoading();
        }
        if (loaded)
        {
            // Without its data the game would run on with nothing loaded; the
            // start-up ends here instead, before anything could be saved.
            if (const char* pError = g_pGameDatabase->GetStartUpError())
            {
                std::fprintf(stderr, "kestavuvaz2: cannot start: %s\n", pError);
                // m_uLoading is left at 1 on this path, so Create is not called and the Game stays
                // shut off from updates and rendering while the quit request is pending.
                m_uStartUpFailed = 1;
                m_uQuitRequested = 1;
                return;
            }
            // This frame still returns after Create, so the Game's first Update comes with the
            // next one.
            m_uLoading = 0;
            Step("create Game");
            if (m_pGame)
                m_pGame->Create();
        }
        return;
    }
    if (m_pGame)
        m_pGame->Update(dt);
}

void KeRacingGameApp::OnMainRender()
{
    if (!m_uLoading && m_pGame)
        m_pGame->Render();
}

void KeRacingGameApp::OnMainUpdateInactive(float dt)
{
    // Loading is not polled here; if the app goes inactive during it, polling resumes with the
    // next OnMainUpdate.
    DrainOnline();
    if (g_pKeNotificationManager)
        g_pKeNotificationManager->Update();
    if (!m_uLoading && m_pGame)
        m_pGame->UpdateInactive(dt);
}

void KeRacingGameApp::OnSetInactive(unsigned int inactive)
{
    if (!m_uLoading && m_pGame)
        m_pGame->OnSetInactive(inactive);
}

void KeRacingGameApp::OnAllReadyOpen()
{
    // This is the same event that ends OnMainOpen, so one run can report more than one opening.
    if (g_pKeEventTracker)
        g_pKeEventTracker->m_platform.TrackAppOpened();
}

void KeRacingGameApp::OnMainClose()
{
    // The Game goes first, while the database and services are still open to it. Destroy is called
    // even if Create never ran, as after a failed start-up, so it has to cope with that. The
    // object itself lives on until the destructor.
    Step("destroy Game");
    if (m_pGame)
        m_pGame->Destroy();
    Step("close GameDatabase");
    GameDatabase::Close();
    // The link is removed only after the database has closed, the reverse of the order in
    // OnMainOpen, so it is in place for as long as the database is open.
    TrackUILink::Set(nullptr);
    Step("close KeLeaderboardManager");
    KeLeaderboardManager::Close();
    Step("close KeSocialManager");
    KeSocialManager::Close();
    Step("close KeEventTracker");
    KeEventTracker::Close();
    Step("close KeKamcord");
    KeKamcord::Close();
    Step("close KeNotificationManager");
    KeNotificationManager::Close();
    Step("close KeGooglePlay");
    KeGooglePlay::Close();
    Step("close KeGameCenter");
    KeGameCenter::Close();
    Step("close KeChartBoost");
    KeChartBoost::Close();
    Step("close KeSplineManager");
    KeSplineManager::Close();
    m_uLoading = 0;
}

void KeRacingGameApp::RenderThreadBeginFrame(KeRenderContext& context)
{
    // m_uLoading is not checked on the render thread, so the Game can be called here before Create
    // and must accept that. The same holds for RenderThreadEndFrame.
    if (m_pGame)
        m_pGame->RenderThreadBeginFrame(context);
}

void KeRacingGameApp::RenderThreadEndFrame(KeRenderContext& context)
{
    if (m_pGame)
        m_pGame->RenderThreadEndFrame(context);
}

void KeRacingGameApp::RenderThreadGetOpenGLESReplaceBackBufferID(KeRenderContext& context, unsigned int& ioId)
{
    m_racingPlatform.RenderThreadGetOpenGLESReplaceBackBufferID(context, ioId);
}

void KeRacingGameApp::RenderThreadCreateOpenGLESBackBuffer(KeRenderContext& context, unsigned int id)
{
    m_racingPlatform.RenderThreadCreateOpenGLESBackBuffer(context, id);
}

void KeRacingGameApp::RenderThreadDestroyOpenGLESBackBuffer(KeRenderContext& context)
{
    m_racingPlatform.RenderThreadDestroyOpenGLESBackBuffer(context);
}

void KeRacingGameApp::SetAppMinimised()
{
    // A zero answer from the platform turns minimising into a request to quit.
    if (!m_racingPlatform.OnSetMinimised())
        m_uQuitRequested = 1;
}

unsigned int KeRacingGameApp::GetIsModalShowing() const
{
    // Before the global UI exists this reads as no message box, so the queries below are not held
    // back by it.
    return g_pGlobalUI && g_pGlobalUI->GetIsModalShowing() ? 1u : 0u;
}

// Escape and a remote's Pause button also count as Back in GetIsBackJustDown, so one press can
// answer both queries and a caller that asks both in a frame has to choose.
unsigned int KeRacingGameApp::GetHasJustPressedPause() const
{
    if (!g_pInputManager)
        return 0;
    unsigned int pressed = 0;
    if (g_pInputManager->m_uNumKeyboards > 0 && g_pInputManager->m_keyboards[0].m_uJustPressed[k_KEY_ESCAPE])
        pressed = 1;
    for (unsigned int i = 0; i < g_pInputManager->m_uNumGamepads; ++i)
    {
        if (g_pInputManager->m_gamepads[i].GetIsJustPressed(KeGamepad::eButton_Pause))
            pressed = 1;
    }
    if (!pressed)
        return 0;
    return GetIsModalShowing() ? 0u : 1u;
}

// Only Return on the first keyboard counts, not a pad button. Unlike the pause query, this one
// still answers while a message box is showing.
unsigned int KeRacingGameApp::GetHasJustPressedOK(unsigned int) const
{
    if (!g_pInputManager || g_pInputManager->m_uNumKeyboards == 0)
        return 0;
    return g_pInputManager->m_keyboards[0].m_uJustPressed[k_KEY_RETURN] ? 1u : 0u;
}

unsigned int KeRacingGameApp::GetHasJustPressedBack(unsigned int first, unsigned int noB) const
{
    return GetHasJustPressedBackUnguarded(first, noB) && !GetIsModalShowing() ? 1u : 0u;
}

// A press never answers both this and GetHasJustPressedBack: with no message box showing,
// m_uEscapeQuits at 1 silences that one and at 0 silences this one; with a box showing both return
// 0. The 0 passed on lets button B count too.
unsigned int KeRacingGameApp::GetHasJustPressedBackToLeave() const
{
    return m_uEscapeQuits && !GetIsModalShowing() ? GetIsBackJustDown(0) : 0u;
}

unsigned int KeRacingGameApp::GetHasJustPressedBackUnguarded(unsigned int first, unsigned int noB) const
{
    // Where Back leaves the application it is the application's, except that
    // a message box shown there still takes it as its answer.
    if (m_uEscapeQuits && !GetIsModalShowing())
        return 0;
    // GetIsBackJustDown takes no such index and reads the first keyboard and all gamepads
    // together, so only 0 gets an answer.
    if (first != 0)
        return 0;
    return GetIsBackJustDown(noB);
}

// A nonzero noB leaves out button B and nothing else. With noB = 1, pressing B on an ordinary pad
// gives 0, while its Back button or Escape still gives 1.
unsigned int KeRacingGameApp::GetIsBackJustDown(unsigned int noB) const
{
    if (!g_pInputManager)
        return 0;
    unsigned int pressed = 0;
    if (g_pInputManager->m_uNumKeyboards > 0 && g_pInputManager->m_keyboards[0].m_uJustPressed[k_KEY_ESCAPE])
        pressed = 1;
    for (unsigned int i = 0; i < g_pInputManager->m_uNumGamepads; ++i)
    {
        const KeGamepad& pad = g_pInputManager->m_gamepads[i];
        // Ordinary pads go back with Back or B. On a remote those two are not looked at and Pause
        // takes their place, whatever noB says.
        if (pad.m_uRemote == 0)
        {
            if (pad.GetIsJustPressed(KeGamepad::eButton_Back) || (noB == 0 && pad.GetIsJustPressed(KeGamepad::eButton_B)))
                pressed = 1;
        }
        else if (pad.GetIsJustPressed(KeGamepad::eButton_Pause))
        {
            pressed = 1;
        }
    }
    return pressed;
}
