/*
 * Turns a race into a demo that plays itself. Entering switches achievement and statistics
 * recording off and leaving switches it on again; the restart goes straight to the start signal
 * and hands the car to the AI. While the demo runs, each frame watches for the back press that
 * queues the return to the main menu.
 */
#include "game/modes/StateModeAttractMode.h"

#include "game/flow/KeRacingGameApp.h"
#include "game/flow/RaceReport.h"
#include "game/flow/StateModeTypes.h"
#include "game/flow/World.h"
#include "game/hud/GlobalUI.h"
#include "game/hud/GlobalUILoadingScreen.h"
#include "game/savedata/GameSaveData.h"
#include "game/savedata/GameSaveDataAchievements.h"
#include "game/savedata/GameSaveDataCurrent.h"
#include "game/savedata/GameSaveDataProgress.h"
#include "game/savedata/GameSaveDataStats.h"
#include "game/vehicle/Vehicle.h"
#include "game/vehicle/VehicleCamera.h"
#include "game/vehicle/VehicleController.h"

void StateModeAttractMode::SetRecording(unsigned int on)
{
    GameSaveData* save = CurrentSaveData();
    GameSaveDataProgress* progress = save ? save->GetProgress() : nullptr;
    if (!progress)
        return;
    progress->GetAchievements().m_uActive = on;
    progress->GetStats().m_uCounting = on;
}

void StateModeAttractMode::OnAddLoadFiles(KeCoreArray<KeStringT<char> >& ioFiles)
{
    // A missing stage counts as not being a race. The count is cleared first, so the base call
    // already sees zero opponents.
    if (!m_params.m_pStage || m_params.m_pStage->m_gameType != StateModeTypes::RACE)
        m_uOpponentCount = 0;
    StateModeRace::OnAddLoadFiles(ioFiles);
}

void StateModeAttractMode::OnEnter()
{
    StateModeTimeTrial::OnEnter();
    SetRecording(0);
}

void StateModeAttractMode::OnExit()
{
    StateModeRace::OnExit();
    // Comes last, so the base class's exit still runs with recording off.
    SetRecording(1);
}

void StateModeAttractMode::OnLoadingFinishedFadeOutStart()
{
    if (GlobalUILoadingScreen* info = g_pGlobalUI ? g_pGlobalUI->GetInfoScreen() : nullptr)
    {
        info->Fadeout();
        info->SetHideDifficultyBar(1);
    }
}

void StateModeAttractMode::OnRestart()
{
    StateModeRace::OnRestart();
    // No intro, no countdown: the demo runs from the restart on.
    m_inner.Flush();
    OnStartCountdown();
    // Runs the override below, which sets up the HUD and the trackside camera.
    OnGameGo();
    if (!g_pWorld)
        return;
    if (Vehicle* player = g_pWorld->GetPlayer())
        player->GetController().SetType(VehicleController::TYPE_AI);
    g_pWorld->m_uPauseAllowed = 0;
}

void StateModeAttractMode::OnGameGo()
{
    StateModeBase::OnGameGo();
    if (!g_pWorld)
        return;
    // Must be stored before SetMode, which is asked for the previous mode.
    g_pWorld->m_hud.m_ePreviousMode = HUD::MODE_ATTRACT;
    g_pWorld->m_hud.SetMode(HUD::MODE_PREVIOUS);
    if (VehicleCamera* camera = g_pWorld->GetCamera())
    {
        camera->SwitchTo(VehicleCamera::TYPE_TRACKSIDE, 1);
        camera->SetForceCameraType(VehicleCamera::TYPE_TRACKSIDE);
    }
}

void StateModeAttractMode::OnUpdate()
{
    StateModeRace::OnUpdate();
    if (m_uLoadPhase != PHASE_RUNNING)
        return;
    const KeRacingGameApp* app = KeRacingGameApp::ms_pInstance;
    UpdateDemo(app ? app->GetHasJustPressedBack(0, 0) : 0u, m_fFrameTime);
}

void StateModeAttractMode::UpdateDemo(unsigned int backPressed, float dt)
{
    // From the frame after the request the demo time stands still, and the quit cannot be queued
    // twice.
    if (m_uQuitRequested)
        return;
    // The time excludes the current frame, and back at exactly 2 s is still ignored.
    if (m_fDemoTime > k_BACK_IGNORED_SECONDS && backPressed)
    {
        m_uQuitRequested = 1;
        RaceReport::Print("attract: back after %.2f s, to the main menu", m_fDemoTime);
        QueueQuitToMainMenu();
    }
    else if (backPressed)
        RaceReport::Print("attract: back after %.2f s ignored", m_fDemoTime);
    m_fDemoTime += dt;
}
