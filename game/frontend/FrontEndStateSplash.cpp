/*
 * Opens the menus: it loads the current car into the preview, turns a spinner for a while, darkens
 * the screen and puts the main menu on top of itself. OnEnter resets the timer and starts the
 * global fade, and OnUpdate waits on both before it calls GosubState. The same fade object is
 * shared with the rest of the interface, so its current value tells OnUpdate which step comes
 * next. OnReturn does not show the splash again but leaves it.
 */
#include "game/frontend/FrontEndStateSplash.h"

#include "engine/core/KeNameHash.h"
#include "engine/ui/KeUIManager.h"
#include "game/flow/MusicManager.h"
#include "game/frontend/FrontEnd.h"
#include "game/hud/GlobalUI.h"
#include "game/hud/GlobalUIFadeScreen.h"
#include "game/savedata/GameSaveData.h"
#include "game/savedata/GameSaveDataCurrent.h"
#include "game/savedata/GameSaveDataGarage.h"
#include "game/vehicle/VehicleDatabase.h"

#include <string>

namespace
{
const unsigned int k_SPLASH_SOUND = KeNameHashConst("SPLASH_JINGLE");

// Loads the garage's current car into the large preview (nothing without cars).
void LoadCurrentCar(FrontEndCarRender& view)
{
    if (!g_pVehicleDatabase || g_pVehicleDatabase->m_cars.GetCount() == 0)
        return;
    // Without a save or a garage the car is looked up with hash 0 and no setup is applied.
    GameSaveData* save = CurrentSaveData();
    GameSaveDataGarage* garage = save ? save->GetGarage() : nullptr;
    const unsigned int index = g_pVehicleDatabase->GetCarIndexFromHash(garage ? garage->m_uCurrentCar : 0u);
    view.Reset();
    view.LoadCar(g_pVehicleDatabase->m_cars[index]);
    if (const VehicleSetup* setup = garage ? garage->GetSetup(0) : nullptr)
        view.SetSetup(*setup);
}
}  // namespace

// The intro plays unless m_bSkipIntro is set between construction and OnEnter, the one place that
// reads it.
FrontEndStateSplash::FrontEndStateSplash()
    : m_bSkipIntro(0), m_pGraphicsDetect(nullptr), m_pSpinner(nullptr), m_fSpinnerAngle(0.0f), m_fTimer(0.0f)
{
}

void FrontEndStateSplash::OnEnter()
{
    if (g_pFrontEnd)
    {
        LoadCurrentCar(g_pFrontEnd->GetCarRender());
        g_pFrontEnd->SnapshotToCurrentCar();
    }
    if (GlobalUIFadeScreen* fade = g_pGlobalUI ? g_pGlobalUI->GetFade() : nullptr)
    {
        // Starts black and clears at 4 per second, so the picture is fully visible after a quarter
        // of a second.
        fade->m_fade.Set(1.0f, 0.0f, 4.0f);
        fade->UpdateFade(0.0000001f);
    }
    m_fTimer = 0.0f;
    CreateUI((std::string(k_LAYOUT_PREFIX) + "splash").c_str());
    m_pGraphicsDetect = Find("gfxdetect");
    if (m_pGraphicsDetect && m_pGraphicsDetect->m_uVisible)
    {
        m_pGraphicsDetect->m_uVisible = 0;
        m_pGraphicsDetect->ResetTouch();
    }
    m_pSpinner = Find("spinload");
    if (g_pFrontEnd)
        g_pFrontEnd->GetHeader().m_controlsFade.Set(0.0f, 0.0f, 6000.0f);
    if (!m_bSkipIntro)
    {
        if (g_pKeUIManager)
            g_pKeUIManager->TriggerAudio(k_SPLASH_SOUND, 1.0f);
        // The menu music starts at full volume when it is next faded in.
        if (g_pMusicManager)
            g_pMusicManager->m_uJumpToTarget = 1;
    }
    FrontEndStateBase::OnEnter();
    if (g_pGlobalUI)
        g_pGlobalUI->SetShowBuildInfo(0, 1);
}

void FrontEndStateSplash::OnUpdate()
{
    FrontEndStateBase::OnUpdate();
    const float dt = m_fFrameTime;
    m_fSpinnerAngle += dt * k_SPIN_SPEED;
    // One turn per second makes k_SPIN_SPEED also the length of a full turn, so it serves as the
    // wrap point: 4.0 plus half a second gives about 7.14, which wraps to 0.86. The loop also
    // copes with a frame longer than a second.
    while (m_fSpinnerAngle > k_SPIN_SPEED)
        m_fSpinnerAngle -= k_SPIN_SPEED;
    if (m_pSpinner)
    {
        m_pSpinner->m_localTransform.m_fRotation = m_fSpinnerAngle;
        m_pSpinner->m_localTransform.m_uDirty = 1;
    }
    m_fTimer += dt;
    GlobalUIFadeScreen* fade = g_pGlobalUI ? g_pGlobalUI->GetFade() : nullptr;
    if (m_fTimer <= k_SHOW_SECONDS || !fade)
        return;
    // The darkening starts only after the entry fade has fully cleared. At 2 per second it takes
    // half a second, so the main menu opens about 2.5 seconds after entry.
    if (fade->m_fade.m_fCurrent == 0.0f)
    {
        fade->m_fade.m_fTarget = 1.0f;
        fade->m_fade.m_fSpeed = k_FADE_OUT_SPEED;
        fade->UpdateFade(0.0000001f);
    }
    // The main menu comes up under a fully black screen and fades it away.
    if (fade->m_fade.m_fCurrent == 1.0f)
        GosubState(FrontEnd::STATE_MAIN_MENU);
}

void FrontEndStateSplash::OnReturn()
{
    FrontEndStateBase::OnReturn();
    if (g_pGlobalUI)
        g_pGlobalUI->SetShowBuildInfo(0, 1);
    // The main menu was left: the machine empties and the front end asks to quit.
    ReturnState();
}

void FrontEndStateSplash::OnGosub()
{
    FrontEndStateBase::OnGosub();
    if (g_pGlobalUI)
        g_pGlobalUI->SetShowBuildInfo(1, 0);
}

// OnReturn switches the build information again before it leaves, so the exit has to switch it
// back even though OnGosub did so earlier.
void FrontEndStateSplash::OnExit()
{
    FrontEndStateBase::OnExit();
    if (g_pGlobalUI)
        g_pGlobalUI->SetShowBuildInfo(1, 0);
}
