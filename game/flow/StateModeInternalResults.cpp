/*
 * Posts a finished stage and works out what it unlocked by comparing the state before and after.
 * OnEnter records the unlock flags and the coin count first, because posting the time can change
 * them, and then restarts, quits or shows the results. OnExit moves the stage or championship on,
 * calls TestUnlocks to compare with the recorded flags, and asks for a save. The recorded lists
 * are matched to the databases by index, so their order must not change in between.
 */
#include "game/flow/StateModeInternalResults.h"

#include "game/hud/GlobalUIToastScreen.h"
#include "game/hud/GlobalUIMousePointer.h"
#include "game/online/GameLeaderboardManager.h"

#include "game/flow/KeRacingGameApp.h"
#include "game/flow/MusicManager.h"
#include "game/flow/RaceReport.h"
#include "game/flow/StateModeBase.h"
#include "game/flow/World.h"
#include "game/savedata/GameSaveData.h"
#include "game/savedata/GameSaveDataAchievements.h"
#include "game/savedata/GameSaveDataChampionship.h"
#include "game/savedata/GameSaveDataCurrent.h"
#include "game/savedata/GameSaveDataGarage.h"
#include "game/savedata/GameSaveDataManager.h"
#include "game/savedata/GameSaveDataMessages.h"
#include "game/savedata/GameSaveDataProgress.h"
#include "game/savedata/GameSaveDataRally.h"
#include "game/savedata/GameSaveDataServices.h"
#include "game/savedata/GameSaveDataStage.h"
#include "game/track/TrackDatabase.h"
#include "game/vehicle/ServiceDamage.h"
#include "game/vehicle/Vehicle.h"
#include "game/vehicle/VehicleDatabase.h"
#include "game/vehicle/VehicleIntroCamera.h"
#include "game/vehicle/VehicleServiceSet.h"

// One row for each difficulty from 0 to 3, holding the first three arguments of ToastMessage in
// order.
const unsigned int StateModeInternalResults::k_COIN_TOASTS[4][3] = {
    {0xD1AA7B74u, 0x154E292Bu, 0xE20D8DAFu},
    {0xD1AA7B77u, 0x24C4FBE8u, 0x2C5ACA24u},
    {0xD1AA7B76u, 0x9C014CA6u, 0xAA42C7AAu},
    {0xD1AA7B71u, 0xBC05F12Du, 0x5769874Du},
};

namespace
{
const unsigned int k_CHAMPIONSHIP = 3;
const unsigned int k_NEW_CAR_BIT = 0x20000u;
const unsigned int k_COIN_TOAST_ICON2 = 0x2D62F98Cu;
const unsigned int k_SETUP_SINGLE_DIFFICULTY = 3;

// The save's rally records by the track table's rallies, in table order
// (null where the save has none).
GameSaveDataRally* RallyRecord(GameSaveDataProgress& progress, const TrackDatabase::Zorav& rally)
{
    return progress.GetRallyDataFromShortNameHash(rally.GetShortNameHash());
}

// A missing progress record counts as not being in a championship.
unsigned int InChampionship(const GameSaveDataProgress* progress)
{
    return progress && progress->m_uLastGameType == k_CHAMPIONSHIP ? 1u : 0u;
}
}  // namespace

void StateModeInternalResults::OnEnter()
{
    GameSaveData* save = CurrentSaveData();
    GameSaveDataProgress* progress = save ? save->GetProgress() : nullptr;
    const unsigned int carCount = g_pVehicleDatabase ? g_pVehicleDatabase->m_cars.GetCount() : 0u;
    // Emptied first so that a second entry does not add to the old list and break the match
    // between list index and car index.
    m_carsUnlocked.RemoveAll();
    for (unsigned int i = 0; i < carCount; ++i)
        m_carsUnlocked.Add(g_pVehicleDatabase->m_cars[i].GetIsUnlocked());
    const unsigned int rallyCount = g_pTrackDatabase ? g_pTrackDatabase->GetNumRallies() : 0u;
    m_ralliesUnlocked.RemoveAll();
    for (unsigned int i = 0; i < rallyCount; ++i)
    {
        const GameSaveDataRally* record = progress ? RallyRecord(*progress, g_pTrackDatabase->GetRally(i)) : nullptr;
        // A rally without a save record is stored as locked; TestUnlocks skips it if it still has
        // no record then.
        m_ralliesUnlocked.Add(record ? record->GetIsUnlocked() : 0u);
    }
    m_uCoinsBefore = progress ? progress->GetNumCoins() : 0u;
    Vehicle* player = g_pWorld ? g_pWorld->GetPlayer() : nullptr;
    GameSaveDataStage* record = save ? save->GetCurrentStageData() : nullptr;
    // Only finish state 2 posts a time; any other state leaves the records, coins and leaderboards
    // alone.
    if (player && player->GetStats().m_uFinishState == 2 && record && progress)
    {
        const ServiceStats& stats = player->GetStats();
        const float time = stats.m_fTimer + stats.m_fTimeAmend;
        const VehicleDatabase::Car* car = player->GetCarRecord();
        // Without a vehicle database the time is posted under car index 0.
        const unsigned int carIndex = g_pVehicleDatabase ? g_pVehicleDatabase->GetCarIndexFromHash(car ? car->m_uId : 0u) : 0u;
        const unsigned int difficulty = progress->GetLastDifficulty();
        record->PostTime(time, difficulty, stats.m_uPosition, carIndex);
        // A championship stage is posted twice: to the stage record above and to the championship
        // here.
        if (InChampionship(progress) && save->GetChampionship())
            save->GetChampionship()->PostTime(time, difficulty, stats.m_uPosition);
        if (g_pGameLeaderboardManager)
        {
            // A fetch that is due runs first and uploads after its merge; else the upload goes now.
            g_pGameLeaderboardManager->SynchroniseOnlineLeaderboardScores();
            g_pGameLeaderboardManager->UploadOnlineLeaderboardScores();
        }
        // Read again after PostTime, so a rise over m_uCoinsBefore comes from this result: 5
        // before and 7 now brings the toast, 5 and 5 does not.
        const unsigned int coins = progress->GetNumCoins();
        // The fallback of 1 fails the test for 0 below, so no coin toast appears without an app
        // instance.
        const float singleDifficulty = KeRacingGameApp::ms_pInstance
                                           ? KeRacingGameApp::ms_pInstance->m_setup.m_fValues[k_SETUP_SINGLE_DIFFICULTY]
                                           : 1.0f;
        if (coins > m_uCoinsBefore && singleDifficulty == 0.0f && record->GetDef().m_uGoal && g_pGlobalUI &&
            g_pGlobalUI->GetToasts())
        {
            // Difficulties above 3 share the last row, which keeps the index inside the table.
            const unsigned int* toast = k_COIN_TOASTS[difficulty < 3 ? difficulty : 3u];
            g_pGlobalUI->GetToasts()->ToastMessage(toast[0], toast[1], toast[2], 3.0f, k_COIN_TOAST_ICON2, 0);
        }
        if (difficulty >= 3)
            progress->GetAchievements().CompleteAchievement(17, GameSaveDataAchievements::PRESENT_TOAST);
        const GameSaveDataRally* rally = save->GetCurrentRallyData();
        // Asked after the time is posted, so the stage just driven can be the one that completes
        // the rally.
        if (rally && rally->GetPassedAllStages() && !rally->GetDef().m_uTutorial)
            progress->GetAchievements().CompleteAchievement(2, GameSaveDataAchievements::PRESENT_TOAST);
        // The bound is printed so that a check can tell an honest drive the
        // stage's goal time would call impossible (refused from friends,
        // cleared from our own save at the next load).
        RaceReport::Print("results: time %.2f s posted, position %u; stage record: coins %u, best %.2f s, plays %u; "
                          "times from %.2f s are possible",
                          time, stats.m_uPosition, record->m_uCoins, record->m_fBestTime, record->m_uPlayCount,
                          GameSaveDataStage::GetTimeValidityBound(record->GetDef()));
    }
    else
    {
        RaceReport::Print("results: nothing posted");
    }
    // Retry is tested before quit, so it wins if both flags are set. Either one leaves the results
    // HUD unshown.
    if (m_uFailRetry)
    {
        if (g_pWorld)
            g_pWorld->Restart();
    }
    else if (m_uFailQuit)
    {
        // A demo run queues a return to the main menu through the mode, while other races quit
        // through the world.
        if (g_pWorld && g_pWorld->m_pMode && g_pWorld->m_pMode->OnGetIsDemoAttractMode())
            g_pWorld->m_pMode->QueueQuitToMainMenu();
        else if (g_pWorld)
            g_pWorld->Quit();
    }
    else if (g_pWorld)
    {
        g_pWorld->Resume(0.0f);
        g_pWorld->m_hud.SetMode(HUD::MODE_RESULTS);
        VehicleCamera* camera = g_pWorld->GetCamera();
        if (VehicleIntroCamera* intro =
                camera ? static_cast<VehicleIntroCamera*>(camera->GetCamera(VehicleCamera::TYPE_INTRO)) : nullptr)
            intro->m_fSideOffsetTarget = 1.0f;
    }
    // After the resume above, which fades the race's pause music out: the
    // results have music of their own whatever way the race went on.
    if (g_pMusicManager)
        g_pMusicManager->FadeIn();
    if (GlobalUIMousePointer* pointer = g_pGlobalUI ? g_pGlobalUI->GetPointer() : nullptr)
        pointer->m_bEnabled = 1;
}

void StateModeInternalResults::OnExit()
{
    if (GlobalUIMousePointer* pointer = g_pGlobalUI ? g_pGlobalUI->GetPointer() : nullptr)
        pointer->m_bEnabled = 0;
    GameSaveData* save = CurrentSaveData();
    GameSaveDataProgress* progress = save ? save->GetProgress() : nullptr;
    Vehicle* player = g_pWorld ? g_pWorld->GetPlayer() : nullptr;
    if (progress && !InChampionship(progress))
    {
        const GameSaveDataStage* record = save->GetCurrentStageData();
        const auto& rallies = GameSaveDataServices::Get().m_tables.m_rallies;
        // The stage moves on only after a goal was met and when the rally has another stage. With
        // four stages, index 2 becomes 3 and is reported as stage 4, while index 3 stays because 3
        // + 1 is not below 4. The rally index is checked before it is used on the table.
        if (record && record->GetDef().m_uGoal && player && player->GetStats().GetWillCompleteStage() &&
            progress->m_uLastRally < rallies.size() &&
            progress->m_uLastStage + 1 < rallies[progress->m_uLastRally].m_stages.size())
        {
            ++progress->m_uLastStage;
            RaceReport::Print("results: the next race is stage %u", progress->m_uLastStage + 1);
        }
    }
    else if (progress && player && player->GetStats().m_uFinishState != 1 && save->GetChampionship())
    {
        ServiceDamage* damage = player->GetServices() ? player->GetServices()->GetDamage() : nullptr;
        // ProgressChampionship stands first in the test, so the championship moves on even without
        // a damage service; only the copy of the damage is left out. The copy carries the car's
        // present damage into the championship data.
        if (save->GetChampionship()->ProgressChampionship() && damage)
        {
            for (unsigned int i = 0; i < GameSaveDataDamage::k_COUNT; ++i)
                save->GetChampionship()->m_damage.m_fValues[i] = damage->GetDamage(i);
        }
    }
    // Runs after the steps above so that unlocks they cause are noticed, and before the save
    // request so that the new flags and messages are in place by then.
    TestUnlocks();
    if (g_pGameSaveDataManager)
        g_pGameSaveDataManager->RequestSave();
}

void StateModeInternalResults::TestUnlocks()
{
    GameSaveData* save = CurrentSaveData();
    GameSaveDataProgress* progress = save ? save->GetProgress() : nullptr;
    if (!progress)
        return;
    // Both counts limit the loop: the recorded list may be empty or shorter than the database, and
    // the database may be absent.
    for (unsigned int i = 0; i < m_carsUnlocked.GetCount() && g_pVehicleDatabase && i < g_pVehicleDatabase->m_cars.GetCount(); ++i)
    {
        const VehicleDatabase::Car& car = g_pVehicleDatabase->m_cars[i];
        // Only a change from locked to unlocked counts, so cars that were already open are not
        // announced again.
        if (m_carsUnlocked[i] || !car.GetIsUnlocked())
            continue;
        if (save->GetGarage())
            save->GetGarage()->ResetNewCarDistance(car.m_uId);
        progress->m_uFlags |= k_NEW_CAR_BIT;
    }
    for (unsigned int i = 0; i < m_ralliesUnlocked.GetCount() && g_pTrackDatabase && i < g_pTrackDatabase->GetNumRallies(); ++i)
    {
        const TrackDatabase::Zorav& rally = g_pTrackDatabase->GetRally(i);
        const GameSaveDataRally* record = RallyRecord(*progress, rally);
        // A rally needs a record now, a locked entry in the list and an unlocked state now to get
        // past this test.
        if (!record || m_ralliesUnlocked[i] || !record->GetIsUnlocked())
            continue;
        const unsigned int nameHash = rally.m_name.GetHash();
        const unsigned int icon = rally.m_uiFlagId;
        // A championship suppresses only the toast; the message below is added either way.
        if (!InChampionship(progress) && g_pGlobalUI && g_pGlobalUI->GetToasts())
        {
            // A non-empty cross locator selects the rallycross title and also turns the toast's
            // last argument from 1 to 0.
            const unsigned int cross = !rally.m_crossLocator.IsEmpty() ? 1u : 0u;
            g_pGlobalUI->GetToasts()->ToastMessage(icon, cross ? k_RALLYCROSS_UNLOCK_TITLE : k_RALLY_UNLOCK_TITLE,
                                                      nameHash, 3.0f, 0, cross ? 0u : 1u);
        }
        progress->GetMessages().AddRallyUnlockedMessage(icon, nameHash);
        // The empty string stands in for a null name, which "%s" must not be given.
        RaceReport::Print("results: rally \"%s\" unlocked", rally.m_name.GetText() ? rally.m_name.GetText() : "");
    }
}
