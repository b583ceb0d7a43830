/*
 * Holds the grid before a race and decides what follows it. OnEnter sets up the intro view and
 * turns off the input of every car, and OnExit gives the input back and disables the pointer.
 * StartGame charges fuel, sets the cars' difficulty and fades the music before it picks the next
 * state. The app's setup values switch parts of this on or off, and two progress flags keep the
 * camera choice and the message to one showing each.
 */
#include "game/flow/StateModeInternalRaceIntro.h"

#include "game/hud/GlobalUILoadingScreen.h"
#include "game/hud/GlobalUIMousePointer.h"
#include "engine/ui/KeUIManager.h"
#include "game/flow/KeRacingGameApp.h"
#include "game/flow/MusicManager.h"
#include "game/flow/RaceReport.h"
#include "game/flow/StateModeBase.h"
#include "game/flow/StateModeInternalCameraSelect.h"
#include "game/flow/StateModeInternalCountdown.h"
#include "game/flow/StateModeInternalDisplayMessage.h"
#include "game/flow/World.h"
#include "game/savedata/GameSaveData.h"
#include "game/savedata/GameSaveDataCurrent.h"
#include "game/savedata/GameSaveDataManager.h"
#include "game/savedata/GameSaveDataOptions.h"
#include "game/savedata/GameSaveDataProgress.h"
#include "game/savedata/GameSaveDataStats.h"
#include "game/vehicle/VehicleController.h"
#include "game/vehicle/VehicleIntroCamera.h"

namespace
{
const unsigned int k_INTRO_SOUND = 0xEEDD7091u;
const unsigned int k_CAMERA_CHOICE_SHOWN = 0x40000u;
const unsigned int k_MESSAGE_SHOWN = 0x80000u;
const unsigned int k_FUEL_STATISTIC = 7;

float SetupWord(unsigned int word)
{
    // Without an app instance each value reads as 0, which leaves the camera choice and the
    // message off.
    return KeRacingGameApp::ms_pInstance ? KeRacingGameApp::ms_pInstance->m_setup.m_fValues[word] : 0.0f;
}

// Needs a world; both callers check g_pWorld first.
void SetZeroInput(unsigned int on)
{
    KeCoreArray<Vehicle*>& cars = g_pWorld->GetCars();
    for (unsigned int i = 0; i < cars.GetCount(); ++i)
        cars[i]->GetController().m_bInputOff = on;
}
}  // namespace

unsigned int StateModeInternalRaceIntro::GetCameraChoiceDue(const GameSaveDataProgress* progress)
{
    // The result is 0 for a null progress, and StartGame relies on this when it writes the shown
    // flag through the pointer.
    return progress && SetupWord(4) != 0.0f && !(progress->m_uFlags & k_CAMERA_CHOICE_SHOWN) ? 1u : 0u;
}

void StateModeInternalRaceIntro::OnEnter()
{
    RaceReport::Print("intro");
    // A non-zero setup value 2 leaves the info screen out.
    if (SetupWord(2) == 0.0f && g_pGlobalUI)
    {
        g_pGlobalUI->GetInfoScreen()->ShowInfo(0);
        g_pGlobalUI->GetInfoScreen()->InitTabs(1, 1);
    }
    if (g_pKeUIManager)
        g_pKeUIManager->TriggerAudio(k_INTRO_SOUND, 0.8f);
    if (!g_pWorld)
        return;
    if (VehicleCamera* camera = g_pWorld->GetCamera())
    {
        camera->SwitchTo(VehicleCamera::TYPE_INTRO, 1);
        if (VehicleIntroCamera* intro = static_cast<VehicleIntroCamera*>(camera->GetCamera(VehicleCamera::TYPE_INTRO)))
        {
            // Blend and target are set together, so the side offset is at its full value from the
            // start instead of moving towards it.
            intro->m_fSideOffsetBlend = 1.0f;
            intro->m_fSideOffsetTarget = 1.0f;
        }
    }
    g_pWorld->m_hud.SetMode(HUD::MODE_INTRO);
    g_pWorld->SetStartLightSequence(4);
    if (GlobalUIMousePointer* pointer = g_pGlobalUI ? g_pGlobalUI->GetPointer() : nullptr)
        pointer->m_bEnabled = 1;
    // Paired with the call in OnExit; without that one the cars would keep their input off into
    // the race.
    SetZeroInput(1);
}

void StateModeInternalRaceIntro::OnExit()
{
    if (g_pWorld)
    {
        g_pWorld->SetStartLightSequence(3);
        SetZeroInput(0);
    }
    if (GlobalUIMousePointer* pointer = g_pGlobalUI ? g_pGlobalUI->GetPointer() : nullptr)
        pointer->m_bEnabled = 0;
}

void StateModeInternalRaceIntro::StartGame()
{
    GameSaveData* save = CurrentSaveData();
    GameSaveDataProgress* progress = save ? save->GetProgress() : nullptr;
    // A player without progress data is treated as difficulty 3.
    const unsigned int difficulty = progress ? progress->GetLastDifficulty() : 3u;
    const TrackDatabase::Stage* stage = m_pMode ? m_pMode->GetParams().m_pStage : nullptr;
    if (progress && stage)
    {
        const unsigned int cost = stage->GetFuelCostFromDifficulty(difficulty);
        // The statistic and the save request follow only a successful charge. A refused charge
        // does not hold back the start.
        if (progress->m_fuel.ConsumeFuel(cost))
        {
            progress->GetStats().IncValue(GameSaveDataStats::Type(k_FUEL_STATISTIC), float(cost));
            g_pGameSaveDataManager->RequestSave();
        }
    }
    // Setup value 1 fixes the cars at difficulty 3, but the fuel cost above still follows the
    // player's own difficulty.
    const unsigned int carDifficulty = SetupWord(1) != 0.0f ? 3u : difficulty;
    if (g_pWorld)
    {
        KeCoreArray<Vehicle*>& cars = g_pWorld->GetCars();
        for (unsigned int i = 0; i < cars.GetCount(); ++i)
            cars[i]->SetupCarDifficulty(carDifficulty);
    }
    if (save && save->GetOptions())
        save->GetOptions()->BlendEngineVolumes(1);
    if (g_pMusicManager)
        g_pMusicManager->FadeOut(0);
    // With no countdown to follow, the mode gets here, in the same order, the two calls the
    // countdown state would have made: OnStartCountdown on entry and OnGameGo at zero.
    if (m_uNextState == 0)
    {
        if (m_pMode)
        {
            m_pMode->OnStartCountdown();
            m_pMode->OnGameGo();
        }
        ReturnState();
        return;
    }
    StateID target = 18;
    unsigned int message = 0;
    // At most one extra screen comes before a countdown. If both are due the camera choice wins,
    // and the message keeps its flag clear for a later start.
    if (GetCameraChoiceDue(progress))
    {
        progress->m_uFlags |= k_CAMERA_CHOICE_SHOWN;
        target = 24;
    }
    else if (progress && SetupWord(5) != 0.0f && !(progress->m_uFlags & k_MESSAGE_SHOWN))
    {
        progress->m_uFlags |= k_MESSAGE_SHOWN;
        target = 25;
        message = 1;
    }
    m_uNextState = target;
    StateModeBase* mode = m_pMode;
    // The id alone decides the type of the returned state, so the casts below have to match the
    // ids chosen above.
    StateBase* next = GotoState(target);
    if (!next)
        return;
    if (target == 18)
        static_cast<StateModeInternalCountdown*>(next)->m_pMode = mode;
    else if (target == 24)
        static_cast<StateModeInternalCameraSelect*>(next)->m_pMode = mode;
    else
    {
        StateModeInternalDisplayMessage* display = static_cast<StateModeInternalDisplayMessage*>(next);
        display->m_pMode = mode;
        if (message)
        {
            // These replace the default ids that the message state declares.
            display->m_uTitleId = 0xE9959CCAu;
            display->m_uTextId = 0x7F06C17Du;
            display->m_uIconId = 0x9B1AB9F6u;
        }
    }
}
