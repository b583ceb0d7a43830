/*
 * Carries the HUD's button presses and questions to the race world, or through it to the race
 * camera and mode, and to the save data and music manager. Start, restart, quit and fail calls end
 * as requests queued on the mode, whereas a pause takes hold within the call. Where the target is
 * null, the call does nothing.
 */
#include "game/flow/WorldHUDLink.h"

#include "game/flow/MusicManager.h"
#include "game/flow/StateModeBase.h"
#include "game/flow/World.h"
#include "game/savedata/GameSaveData.h"
#include "game/savedata/GameSaveDataManager.h"
#include "game/savedata/GameSaveDataOptions.h"
#include "game/vehicle/VehicleCamera.h"
#include "game/vehicle/VehicleIntroCamera.h"

void WorldHUDLink::Pause()
{
    // Zero marks a pause the player asked for, so the pause screen fades in.
    m_world.Pause(0);
}

void WorldHUDLink::RespotPlayer()
{
    if (Vehicle* player = m_world.GetPlayer())
        m_world.Respot(player, k_RESPOT_SPEED, k_RESPOT_BACK);
}

void WorldHUDLink::NextCamera(float blendSeconds)
{
    if (VehicleCamera* camera = m_world.GetCamera())
        camera->SetNextAvailableCamera(blendSeconds);
}

void WorldHUDLink::BlendToChosenCamera(float blendSeconds)
{
    // The default type resolves to the chosen one; the blend swings round it.
    if (VehicleCamera* camera = m_world.GetCamera())
        camera->BlendTo(VehicleCamera::TYPE_DEFAULT, blendSeconds, 1);
}

void WorldHUDLink::SetChosenCamera(unsigned int type)
{
    // Tested before both writes below, so neither the saved option nor the live camera takes an
    // out-of-range type.
    if (type >= VehicleCamera::k_TYPE_COUNT)
        return;
    GameSaveData* save = g_pGameSaveDataManager ? g_pGameSaveDataManager->GetSaveData() : nullptr;
    if (GameSaveDataOptions* options = save ? save->GetOptions() : nullptr)
        options->m_uCamera = type;
    // Independent of the save: without options the running camera still changes.
    if (VehicleCamera* camera = m_world.GetCamera())
        camera->SetDefaultType(static_cast<VehicleCamera::eCameraType>(type));
}

void WorldHUDLink::QueueQuitToMainMenu()
{
    if (m_world.m_pMode)
        m_world.m_pMode->QueueQuitToMainMenu();
}

const Track* WorldHUDLink::GetTrack()
{
    return m_world.GetTrack();
}

void WorldHUDLink::MusicFadeIn()
{
    if (g_pMusicManager)
        g_pMusicManager->FadeIn();
}

void WorldHUDLink::Start()
{
    m_world.Start();
}

void WorldHUDLink::Restart()
{
    m_world.Restart();
}

void WorldHUDLink::Quit()
{
    m_world.Quit();
}

void WorldHUDLink::FailRetry()
{
    m_world.FailRetry();
}

void WorldHUDLink::FailQuit()
{
    m_world.FailQuit();
}

void WorldHUDLink::Resume(float delay)
{
    // A delay of zero or less unfreezes the race within this call.
    m_world.Resume(delay);
}

unsigned int WorldHUDLink::GetIsTutorial()
{
    // Without a mode the answer is 0.
    return m_world.m_pMode && m_world.m_pMode->m_id == k_TUTORIAL_STATE ? 1u : 0u;
}

void WorldHUDLink::SetIntroCameraClose(unsigned int close, float seconds)
{
    VehicleCamera* camera = m_world.GetCamera();
    // The cast also gives null when the intro slot holds another camera class.
    VehicleIntroCamera* intro =
        camera ? dynamic_cast<VehicleIntroCamera*>(camera->GetCamera(VehicleCamera::TYPE_INTRO)) : nullptr;
    if (!intro)
        return;
    // Work on a copy: closing in replaces only radius and offsets, and with close at 0 the
    // unaltered setup becomes the target.
    VehicleIntroParams target = intro->m_setup;
    if (close)
    {
        target.m_fRadius = k_TUNING_RADIUS;
        target.m_fOffset = k_TUNING_OFFSET;
        target.m_fOffsetY = k_TUNING_OFFSET_Y;
    }
    intro->SetTargetParams(target, seconds);
}
