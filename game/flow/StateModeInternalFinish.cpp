/*
 * Settles the outcome of a race once, in OnEnter, and then only times the banner. The player's
 * stats and the current stage record decide between passed and failed, and that result feeds the
 * banner text, the statistics, the achievements and the analytics event. The two fail flags and
 * the finish state decide separately whether the banner is shown at all. Both routes end in
 * GotoResults, which passes the mode and the flags on to the results state.
 */
#include "game/flow/StateModeInternalFinish.h"

#include "game/hud/HUDObjFinish.h"

#include "game/hud/GlobalUIFadeScreen.h"
#include "engine/app/KeAnalyticEvent.h"
#include "engine/app/KeEventTracker.h"
#include "engine/ui/KeUIManager.h"
#include "game/flow/RaceReport.h"
#include "game/flow/StateModeBase.h"
#include "game/flow/StateModeInternalResults.h"
#include "game/flow/World.h"
#include "game/savedata/GameSaveData.h"
#include "game/savedata/GameSaveDataAchievements.h"
#include "game/savedata/GameSaveDataCurrent.h"
#include "game/savedata/GameSaveDataProfiles.h"
#include "game/savedata/GameSaveDataProgress.h"
#include "game/savedata/GameSaveDataRally.h"
#include "game/savedata/GameSaveDataServices.h"
#include "game/savedata/GameSaveDataStage.h"
#include "game/savedata/GameSaveDataStats.h"
#include "game/vehicle/ServiceRespot.h"
#include "game/vehicle/Vehicle.h"
#include "game/vehicle/VehicleController.h"
#include "game/vehicle/VehicleIntroCamera.h"

#include <cstdio>

namespace
{
const unsigned int k_FINISH_SOUND = 0xEEDD7091u;
const unsigned int k_STAT_PASSED = 19;
const unsigned int k_STAT_FAILED = 20;

// Does nothing without a progress record, so callers need no check of their own.
void Complete(GameSaveDataProgress* progress, unsigned int achievement)
{
    if (progress)
        progress->GetAchievements().CompleteAchievement(achievement, GameSaveDataAchievements::PRESENT_TOAST);
}
}  // namespace

void StateModeInternalFinish::OnEnter()
{
    // With no world or no player there is nothing to judge, so no statistic, achievement or event
    // is produced.
    Vehicle* player = g_pWorld ? g_pWorld->GetPlayer() : nullptr;
    if (!g_pWorld || !player)
    {
        GotoResults();
        return;
    }
    player->GetRespot().SetRespotActive(0, 0.0f);
    g_pWorld->m_uPauseAllowed = 0;
    const unsigned int failed = m_uFailRetry || m_uFailQuit;
    if (VehicleCamera* camera = g_pWorld->GetCamera())
    {
        if (VehicleIntroCamera* intro = static_cast<VehicleIntroCamera*>(camera->GetCamera(VehicleCamera::TYPE_INTRO)))
        {
            // The race intro set both values to 1; they are cleared here because the intro camera
            // may be used again below.
            intro->m_fSideOffsetBlend = 0.0f;
            intro->m_fSideOffsetTarget = 0.0f;
        }
        camera->SetForceCameraType(VehicleCamera::TYPE_DEFAULT);
        if (!failed)
        {
            // A closed track cuts to the trackside camera, while an open one blends to the intro
            // camera. A failed race stays on the default type set above.
            if (g_pWorld->GetIsClosedSpline())
                camera->SwitchTo(VehicleCamera::TYPE_TRACKSIDE, 1);
            else
                camera->BlendTo(VehicleCamera::TYPE_INTRO, 2.0f, 1);
        }
    }
    if (GlobalUIFadeScreen* fade = g_pGlobalUI ? g_pGlobalUI->GetFade() : nullptr)
    {
        // Sends the fade towards clear from whatever level it has reached. The tiny update puts
        // the new target and speed in force without moving the fade noticeably.
        fade->m_fade.m_fTarget = 0.0f;
        fade->m_fade.m_fSpeed = 2.0f;
        fade->UpdateFade(1e-7f);
    }
    const ServiceStats& stats = player->GetStats();
    const unsigned int willComplete = stats.GetWillCompleteStage();
    GameSaveData* save = CurrentSaveData();
    GameSaveDataProgress* progress = save ? save->GetProgress() : nullptr;
    const GameSaveDataStage* record = save ? save->GetCurrentStageData() : nullptr;
    // Without a stage record the stage counts as one with a goal.
    const unsigned int hasGoal = record ? record->GetDef().m_uGoal : 1u;
    unsigned int text = k_TEXT_GOAL_MISSED;
    unsigned int passed = 0;
    // A stage without a goal passes whatever GetWillCompleteStage says, so this test has to come
    // before the willComplete one.
    if (!hasGoal)
    {
        text = k_TEXT_NO_GOAL;
        passed = 1;
    }
    else if (willComplete)
    {
        text = k_TEXT_GOAL_MET;
        passed = 1;
    }
    if (g_pKeUIManager)
    {
        // The banner and the goal-met text share one id: the dynamic string
        // would hide the table's text from a plain string lookup.
        const KeStringT<unsigned short> banner = g_pKeUIManager->GetTableString(text);
        g_pKeUIManager->SetDynamicString(k_BANNER_STRING, banner.GetText());
    }
    // Each judged finish raises exactly one of the two counters by 1.
    if (progress)
        progress->GetStats().IncValue(GameSaveDataStats::Type(passed ? k_STAT_PASSED : k_STAT_FAILED), 1.0f);
    // Passing alone is not enough here: a stage without a goal sets passed even when willComplete
    // is 0, and such a run earns none of these achievements.
    if (passed && willComplete)
    {
        const unsigned int k_CLEAN_RUN_ACHIEVEMENTS[4] = {7, 5, 4, 6};
        for (unsigned int i = 0; i < 4; ++i)
        {
            // The slot number pairs each broken-run flag with its achievement: flag 0 goes with
            // achievement 7, flag 2 with achievement 4. Each is judged alone, so one run can earn
            // several.
            if (!stats.m_bCleanRunBroken[i])
                Complete(progress, k_CLEAN_RUN_ACHIEVEMENTS[i]);
        }
    }
    // The amendment is added to the raw timer, as the results state also does before posting, so
    // the event, the report and the posted time agree.
    const float time = stats.m_fTimer + stats.m_fTimeAmend;
    const VehicleDatabase::Car* car = player->GetCarRecord();
    // Sent for failed and abandoned races too, because it comes before the branch on the finish
    // state. A missing car record gives an empty car name.
    TrackStageFinishedEvent(stats.m_uFinishState, passed, time, car ? car->m_displayName : KeStringT<char>());
    RaceReport::Print("finish %.2f s, splits %.2f %.2f %.2f, position %u of %u%s", time, stats.m_fSplitTimes[0],
                      stats.m_fSplitTimes[1], stats.m_fSplitTimes[2], stats.m_uPosition, g_pWorld->GetCarCount(),
                      failed ? " (failed)" : "");
    if (m_pMode)
        m_pMode->GetReport().OnFinish(*g_pWorld);
    // Finish state 1 skips the banner just as a fail flag does, and with it the achievements and
    // the sound in this block.
    if (!failed && stats.m_uFinishState != 1)
    {
        m_fTimer = k_BANNER_SECONDS;
        if (HUDObjFinish* finish = g_pWorld->m_hud.GetFinish())
            finish->AnimateOn();
        g_pWorld->m_hud.SetMode(HUD::MODE_FINISH);
        const GameSaveDataRally* rally = save ? save->GetCurrentRallyData() : nullptr;
        // A tutorial rally does not count towards this achievement, nor does a save without a
        // current rally.
        if (rally && !rally->GetDef().m_uTutorial)
            Complete(progress, 1);
        if (save && save->GetNumRalliesPlayedIn() >= 6)
            Complete(progress, 3);
        if (g_pKeUIManager)
            g_pKeUIManager->TriggerAudio(k_FINISH_SOUND, 1.0f);
        return;
    }
    GotoResults();
    // The player pointer is a local, so it can still be used after the state switch. The brake is
    // held only on this route without a banner.
    player->GetController().m_bHoldBrake = 1;
}

void StateModeInternalFinish::OnUpdate()
{
    if (!g_pWorld)
        return;
    const float previous = m_fTimer;
    m_fTimer -= m_fFrameTime;
    // True only on the frame where the timer passes zero, for example from 0.01 to -0.006, so
    // AnimateOff runs once. Later frames keep lowering the timer and fall through to the test
    // below.
    if (previous > 0.0f && m_fTimer <= 0.0f)
    {
        if (HUDObjFinish* finish = g_pWorld->m_hud.GetFinish())
            finish->AnimateOff();
        return;
    }
    // Waits until the HUD no longer reports the finish banner as shown, so the results do not cut
    // off its closing animation.
    if (m_fTimer <= 0.0f && !g_pWorld->m_hud.GetFinishShown())
        GotoResults();
}

void StateModeInternalFinish::GotoResults()
{
    // The three values are copied before GotoState, so that nothing is read from this state after
    // the switch. They are handed over only if a results state is returned.
    StateModeBase* mode = m_pMode;
    const unsigned int retry = m_uFailRetry;
    const unsigned int quit = m_uFailQuit;
    if (StateModeInternalResults* results = static_cast<StateModeInternalResults*>(GotoState(21)))
    {
        results->m_pMode = mode;
        results->m_uFailRetry = retry;
        results->m_uFailQuit = quit;
    }
}

void StateModeInternalFinish::TrackStageFinishedEvent(unsigned int finishState, unsigned int passed, float time,
                                                      const KeStringT<char>& car)
{
    GameSaveData* save = CurrentSaveData();
    const GameSaveDataProgress* progress = save ? save->GetProgress() : nullptr;
    const auto& rallies = GameSaveDataServices::Get().m_tables.m_rallies;
    char buffer[64];
    KeStringT<char> stage;
    // The range check guards the table lookup; without progress or with an index past the table,
    // the event carries an empty stage name.
    if (progress && progress->m_uLastRally < rallies.size())
    {
        // The stored stage index counts from 0 and the event from 1, so short name "AB" with index
        // 2 gives "AB3". A longer result is cut to fit the buffer.
        std::snprintf(buffer, sizeof(buffer), "%s%i", rallies[progress->m_uLastRally].m_shortName.c_str(),
                      int(progress->m_uLastStage + 1));
        stage = buffer;
    }
    // These defaults are sent when there are no profiles or the profile has no id type.
    KeStringT<char> user("0");
    KeStringT<char> idType("None");
    if (save && save->GetProfiles())
    {
        const Profile& me = save->GetProfiles()->GetMyProfile();
        if (const ProfileIdType* type = me.GetIdType())
        {
            idType = type->GetName();
            user = me.GetProfileId(*type).m_id;
        }
    }
    std::snprintf(buffer, sizeof(buffer), "%d", int(progress ? progress->GetLastDifficulty() : 0u));
    const KeStringT<char> difficulty(buffer);
    // The "%f" format gives six decimals, so a time of 83.5 is sent as "83.500000".
    std::snprintf(buffer, sizeof(buffer), "%f", double(finishState == 2 ? time : 0.0f));
    const KeStringT<char> timeText(buffer);
    KeAnalyticEvent event(KeStringT<char>(passed ? "StagePassed" : "StageFailed"));
    event.AddDetail(KeStringT<char>("user"), user);
    event.AddDetail(KeStringT<char>("userIdType"), idType);
    event.AddDetail(KeStringT<char>("stage"), stage);
    event.AddDetail(KeStringT<char>("difficulty"), difficulty);
    event.AddDetail(KeStringT<char>("time"), timeText);
    event.AddDetail(KeStringT<char>("car"), car);
    if (g_pKeEventTracker)
        g_pKeEventTracker->TrackEvent(event);
}
