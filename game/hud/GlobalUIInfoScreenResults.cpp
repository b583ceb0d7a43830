// The counted result of a stage on the info screen: the penalty (or bonus) is
// shown, counted into the final time with a tick, the time block slides into
// place and the target lines fade in.
#include "game/hud/GlobalUIInfoScreenBase.h"
#include "game/hud/GlobalUIControlUtil.h"

#include "engine/app/KeExposedVarsF32Variable.h"
#include "engine/ui/KeUIControlBase.h"
#include "engine/ui/KeUIManager.h"
#include "game/hud/GlobalUI.h"
#include "game/hud/GlobalUIKeys.h"
#include "game/savedata/GameSaveData.h"
#include "game/savedata/GameSaveDataCurrent.h"
#include "game/savedata/GameSaveDataProgress.h"
#include "game/savedata/GameSaveDataRally.h"
#include "game/track/HUDSubject.h"
#include "game/track/TrackDatabase.h"

#include <cmath>

namespace
{
using GlobalUIControlUtil::SetVisible;
using GlobalUIControlUtil::SetPosition;

// The count lasts as many seconds as the penalty or bonus is long, held between these two limits.
// The minimum is applied first, so the maximum wins if the two are tuned past each other.
KeExposedVarsF32Variable s_countTimeMax("Game/HUD/Info Screen/Penalty Count Time Max", 2.0f, 0.0f, 10.0f, 0.01f);
KeExposedVarsF32Variable s_countTimeMin("Game/HUD/Info Screen/Penalty Count Time Min", 0.5f, 0.0f, 10.0f, 0.01f);
KeExposedVarsF32Variable s_viewTime("Game/HUD/Info Screen/Penalty View Time", 2.0f, 0.0f, 10.0f, 0.01f);
KeExposedVarsF32Variable s_viewTimeAfter("Game/HUD/Info Screen/Penalty View Time After", 0.5f, 0.0f, 10.0f, 0.01f);
// Multiplies the time step while a press is held. At 4, a 2 s view passes in 0.5 s; at 0 the
// timers stand still for as long as the press lasts.
KeExposedVarsF32Variable s_pressTimeMul("Game/HUD/Info Screen/Penalty Press Time Mul", 4.0f, 0.0f, 10.0f, 0.01f);

constexpr unsigned int k_PASSED_TEXT = KeNameHashConst("RESULT_PASSED");
constexpr unsigned int k_FAILED_TEXT = KeNameHashConst("RESULT_FAILED");
constexpr unsigned int k_NEW_SOUND = KeNameHashConst("NEW");
constexpr unsigned int k_MEDAL_SOUND = KeNameHashConst("MEDAL");
const char* const k_NO_TIME = "- : - - : - - -";
// The position line's and the share button's room in the time block (canvas units).
constexpr float k_POSITION_GOAL_OFFSET = 64.0f;
constexpr float k_PENALTY_VIEW_OFFSET = 80.0f;
constexpr float k_NO_SHARE_OFFSET = 30.0f;

// Also clears the animating flag, so a fade started earlier by FadeIn doesn't go on changing the
// colour set here.
void SetColour(KeUIControlBase* pControl, const float* rgba)
{
    if (!pControl)
        return;
    pControl->m_colour = KeUIControlBase::Colour(rgba[0], rgba[1], rgba[2], rgba[3]);
    pControl->m_uColourAnimating = 0;
}

// Transparent white fading to opaque white at speed per second.
void FadeIn(KeUIControlBase* pControl, float speed)
{
    if (!pControl)
        return;
    pControl->m_colour = KeUIControlBase::Colour(1.0f, 1.0f, 1.0f, 0.0f);
    pControl->m_colourTarget = KeUIControlBase::Colour(1.0f, 1.0f, 1.0f, 1.0f);
    pControl->m_fColourSpeed = speed;
    pControl->m_uColourAnimating = 1;
}

// Formats the time and stores it under the key as a dynamic string. The prefix goes in front of
// the formatted text; callers pass "+ " for a positive delta and leave it empty otherwise.
void SetTime(unsigned int key, float seconds, const char* prefix = "")
{
    if (!g_pKeUIManager)
        return;
    KeStringT<char> text;
    GlobalUI::FormatTime(text, seconds, 1, 0, 0);
    text.IntInsert(prefix, 0);
    g_pKeUIManager->SetDynamicString(key, text.GetText());
}

// Goes by whether the share button may show, so the layout offsets that depend on it always agree
// with the button itself.
unsigned int LoggedIn()
{
    return GlobalUIInfoScreenBase::GetShowShareButton();
}

// Points into the global overlay, which keeps ownership; null when there is no overlay.
const TrackDatabase::Stage* StartedStage()
{
    return g_pGlobalUI ? &g_pGlobalUI->m_stage : nullptr;
}

// Whether the progress holds a record for the stage being raced.
unsigned int StageHasRecord()
{
    GameSaveData* pSave = CurrentSaveData();
    return pSave && pSave->GetCurrentStageData() ? 1u : 0u;
}
}  // namespace

// Fills in the texts that stay fixed during the sequence, then enters the first state. The result
// button type must be set beforehand, as the closing UpdateResults call does nothing for other
// types.
void GlobalUIInfoScreenBase::StartShowResults()
{
    if (!m_pSubject)
        return;
    const HUDSubject& subject = *m_pSubject;
    if (g_pGlobalUI)
    {
        // The last rally's index is checked against the track database before use, as the save may
        // hold a value outside it.
        const GameSaveData* pSave = CurrentSaveData();
        if (pSave && pSave->GetProgress() && g_pTrackDatabase &&
            pSave->GetProgress()->m_uLastRally < g_pTrackDatabase->GetNumRallies())
            g_pGlobalUI->UpdateCurrentRallyInfo(pSave->GetProgress()->m_uLastRally);
    }
    UpdateSelectedStage();
    if (m_pResult)
        m_pResult->m_uTextId = subject.m_bWillCompleteStage ? k_PASSED_TEXT : k_FAILED_TEXT;
    // The amendment is signed: above 0 it is a penalty, below 0 a bonus, and 0 means there is
    // nothing to count.
    const float total = subject.m_fTimer + subject.m_fTimeAmend;
    if (g_pKeUIManager)
    {
        // A best time of exactly 0 means no time has been set yet, so dashes are shown in its
        // place.
        if (subject.m_fStageBestTime == 0.0f)
            g_pKeUIManager->SetDynamicString(GlobalUIKeys::RESULT_BEST_TIME, k_NO_TIME);
        else
            SetTime(GlobalUIKeys::RESULT_BEST_TIME, subject.m_fStageBestTime);
    }
    SetTime(GlobalUIKeys::RESULT_TARGET_TIME, subject.m_fTargetTime);
    InitTabs(1, 0);

    // Positive means slower than the target. A total of 95 s against 90 s gives 5 with the "+ "
    // prefix in red; an exact tie gives 0, without prefix and in green.
    const float targetDelta = total - subject.m_fTargetTime;
    SetTime(GlobalUIKeys::RESULT_TARGET_DELTA, targetDelta, targetDelta > 0.0f ? "+ " : "");
    SetColour(m_pTargetDelta, targetDelta > 0.0f ? k_RED : k_GREEN);
    // Without an earlier best this is just the total, so the control is hidden below although its
    // text is still written.
    const float bestDelta = total - subject.m_fStageBestTime;
    SetTime(GlobalUIKeys::RESULT_BEST_DELTA, bestDelta, bestDelta > 0.0f ? "+ " : "");
    SetVisible(m_pBestDelta, subject.m_fStageBestTime != 0.0f ? 1u : 0u);
    SetColour(m_pBestDelta, bestDelta > 0.0f ? k_RED : k_GREEN);
    // Offset from the stored m_timesY and not from the current position, so showing results
    // repeatedly doesn't push the block further down.
    if (m_pTimes)
        SetPosition(m_pTimes, m_pTimes->m_localTransform.m_fPositionX,
                    m_timesY + (LoggedIn() ? 0.0f : k_NO_SHARE_OFFSET));

    // State 2 only makes sure the change below runs.
    m_resultState = RESULT_AFTER_COUNT;
    ChangeResultState(subject.m_fTimeAmend == 0.0f ? RESULT_FINISHED : RESULT_PENALTY_VIEW);
    m_pressHeld = 0;
    // A zero step writes the penalty and total texts at once, so no old values show before the
    // next update. If the sequence went straight to finished it returns early.
    UpdateResults(0.0f);
}

// Runs the entry actions of a state once: it sets the layout shared by the states, then the
// state's own timer, visibility and animations. UpdateResults decides when to move on.
void GlobalUIInfoScreenBase::ChangeResultState(eResultState state)
{
    if (state == m_resultState)
        return;
    m_resultState = state;
    const unsigned int positionGoal = m_pSubject && m_pSubject->m_bIsPositionGoal ? 1u : 0u;
    const float yOffset = positionGoal ? k_POSITION_GOAL_OFFSET : 0.0f;
    SetVisible(m_pOurPosition, positionGoal);
    SetPosition(m_pOurPosition, 0.0f, LoggedIn() ? 0.0f : -20.0f);
    SetVisible(m_pTargetLine, positionGoal ? 0u : 1u);
    SetPosition(m_pBestTarget, 0.0f, yOffset);
    // Hidden on each change; only FinishResultState brings the medal back.
    SetVisible(m_pDifficultyMedal, 0);
    const float penalty = m_pSubject ? m_pSubject->m_fTimeAmend : 0.0f;

    switch (state)
    {
    case RESULT_PENALTY_VIEW:
        m_resultTimer = m_resultDuration = s_viewTime.m_value;
        SetVisible(m_pBestTarget, 0);
        SetVisible(m_pPenalty, 1);
        SetVisible(m_pBestTimeP, 0);
        SetVisible(m_pPenApply, 1);
        SetColour(m_pPenText, penalty > 0.0f ? k_RED : k_GREEN);
        ShowShareButton(0);
        ShowShareKamcord(0);
        // The time block starts 80 units below its resting place: at 80 normally, or at 144 when a
        // position goal already moves it by 64.
        SetPosition(m_pMoveOurTime, 0.0f, yOffset + k_PENALTY_VIEW_OFFSET);
        break;
    case RESULT_PENALTY_COUNT:
    {
        // The sign is dropped, so a bonus counts as long as a penalty. With the default limits,
        // 0.2 s counts for 0.5 s, 1.2 s for 1.2 s and 10 s for 2 s.
        float count = std::fabs(penalty);
        count = count < s_countTimeMin.m_value ? s_countTimeMin.m_value : count;
        count = count > s_countTimeMax.m_value ? s_countTimeMax.m_value : count;
        m_resultTimer = m_resultDuration = count;
        if (m_hasTimerLoop)
        {
            m_timerLoop.UpdateAudioParams();
            m_timerLoop.Play();
        }
        break;
    }
    case RESULT_AFTER_COUNT:
        if (m_hasTimerLoop)
            m_timerLoop.Stop();
        m_resultTimer = m_resultDuration = s_viewTimeAfter.m_value;
        SetVisible(m_pPenalty, 0);
        break;
    case RESULT_MOVE_TIME:
        // No timer here: UpdateResults waits for the slide's animating flag instead.
        m_resultTimer = m_resultDuration = 0.0f;
        // The speed is taken from the current height, so a block at 0 would get a speed of 0; it
        // is left alone and the state ends at the next update.
        if (m_pMoveOurTime && m_pMoveOurTime->m_localTransform.m_fPositionY != 0.0f)
        {
            m_pMoveOurTime->m_positionTarget.x = 0.0f;
            m_pMoveOurTime->m_positionTarget.y = yOffset;
            m_pMoveOurTime->m_fPositionSpeed = 4.0f * m_pMoveOurTime->m_localTransform.m_fPositionY;
            m_pMoveOurTime->m_uPositionAnimating = 1;
        }
        ShowShareButton(LoggedIn());
        ShowShareKamcord(0);
        // These fades run alongside the slide. The one on m_pBestTarget is what RESULT_TARGETS_IN
        // waits for, so that state has nothing to start itself.
        for (KeUIControlBase* pControl : {m_pShareTime, m_pShareTimeFuel, m_pShareKamcord, m_pBestTarget})
            FadeIn(pControl, 4.0f);
        SetVisible(m_pBestTarget, 1);
        break;
    case RESULT_TARGETS_IN:
        break;
    case RESULT_FINISHED:
        FinishResultState();
        break;
    }

    if (g_pKeUIManager)
    {
        KeStringT<unsigned short> position;
        GlobalUI::GetPositionString(position, m_pSubject ? m_pSubject->m_uRacePosition : 0u);
        g_pKeUIManager->SetDynamicString(GlobalUIKeys::RESULT_POSITION, position.GetText());
    }
}

// Sets every final value outright instead of relying on the earlier states, because a run without
// penalty or bonus comes here directly.
void GlobalUIInfoScreenBase::FinishResultState()
{
    const unsigned int positionGoal = m_pSubject && m_pSubject->m_bIsPositionGoal ? 1u : 0u;
    const float yOffset = positionGoal ? k_POSITION_GOAL_OFFSET : 0.0f;
    ShowShareButton(LoggedIn());
    ShowShareKamcord(0);
    SetPosition(m_pMoveOurTime, 0.0f, yOffset);
    SetVisible(m_pPenalty, 0);
    SetVisible(m_pTargetLine, positionGoal ? 0u : 1u);
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    SetColour(m_pBestTarget, white);
    SetVisible(m_pBestTarget, 1);
    if (!m_pSubject)
        return;
    const HUDSubject& subject = *m_pSubject;
    const float total = subject.m_fTimer + subject.m_fTimeAmend;
    // Written here because UpdateResults no longer touches the texts once the state is finished.
    SetTime(GlobalUIKeys::RESULT_TOTAL_TIME, total);
    // Equal to the best counts as a new best.
    if (subject.m_fStageBestTime == 0.0f || total <= subject.m_fStageBestTime)
    {
        if (g_pKeUIManager)
            g_pKeUIManager->TriggerAudio(k_NEW_SOUND, 1.0f);
        SetVisible(m_pBestTimeP, 1);
    }
    else
        SetVisible(m_pBestTimeP, 0);

    if (!m_pDifficultyMedal)
        return;
    KeUIControlBase& medal = *m_pDifficultyMedal;
    SetVisible(&medal, 1);
    if (subject.m_uStageCoins > subject.m_uStageCoinsAtStart)
    {
        // A coin won in this race: the medal pops in.
        const unsigned int coin = subject.m_uStageCoins - 1 < 4 ? subject.m_uStageCoins - 1 : 3u;
        medal.m_uTextureHash = k_COMPLETED_DIFF[coin];
        medal.m_localTransform.m_fScaleX = medal.m_localTransform.m_fScaleY = 2.5f;
        medal.m_localTransform.m_uDirty = 1;
        medal.m_fScaleTarget = 1.0f;
        medal.m_fScaleSpeed = 5.0f;
        medal.m_uScaleAnimating = 1;
        FadeIn(&medal, 6.0f);
        if (g_pKeUIManager)
            g_pKeUIManager->TriggerAudio(k_MEDAL_SOUND, 1.0f);
    }
    else if (subject.m_uStageCoinsAtStart > 0)
    {
        // Nothing new was won, so the medal already held is shown at rest, with any running fade
        // or scaling stopped.
        const unsigned int coin = subject.m_uStageCoinsAtStart - 1 < 4 ? subject.m_uStageCoinsAtStart - 1 : 3u;
        medal.m_uTextureHash = k_COMPLETED_DIFF[coin];
        SetColour(&medal, white);
        medal.m_localTransform.m_fScaleX = medal.m_localTransform.m_fScaleY = 1.0f;
        medal.m_localTransform.m_uDirty = 1;
        medal.m_uScaleAnimating = 0;
    }
    else
        SetVisible(&medal, 0);
    const TrackDatabase::Stage* pStage = StartedStage();
    // Comes last so that it overrides the choices above: with a record present, the medal stays
    // hidden unless the started stage is known and has a goal.
    if (StageHasRecord() && !(pStage && pStage->m_hasAGoal))
        SetVisible(&medal, 0);
}

// Advances the sequence by one step. The first three states run on the timer, the next two wait
// for control animations, and the finished state returns at once.
void GlobalUIInfoScreenBase::UpdateResults(float dt)
{
    if ((m_buttonType != BUTTONS_PASS && m_buttonType != BUTTONS_PASS_NO_NEXT && m_buttonType != BUTTONS_FAIL) ||
        m_resultState == RESULT_FINISHED || !m_pSubject)
        return;
    const float speed = m_pressHeld ? s_pressTimeMul.m_value : 1.0f;
    const float step = speed * dt;
    // Moves the timer towards 0 from either side and stops there, so a large step can't overshoot.
    if (m_resultTimer > 0.0f)
        m_resultTimer = m_resultTimer - step > 0.0f ? m_resultTimer - step : 0.0f;
    else if (m_resultTimer < 0.0f)
        m_resultTimer = m_resultTimer + step < 0.0f ? m_resultTimer + step : 0.0f;
    // The share of the state's time still left, from 1 down to 0. A duration of 0 gives 0, which
    // skips the state.
    float fraction = 0.0f;
    if (m_resultTimer > m_resultDuration)
        fraction = 1.0f;
    else if (m_resultTimer > 0.0f && m_resultDuration > 0.0f)
        fraction = m_resultTimer / m_resultDuration;

    switch (m_resultState)
    {
    case RESULT_MOVE_TIME:
        // A missing control counts as arrived, so a layout without it can't stall the sequence.
        if (!(m_pMoveOurTime && m_pMoveOurTime->m_uPositionAnimating))
            ChangeResultState(RESULT_TARGETS_IN);
        break;
    case RESULT_TARGETS_IN:
        if (!(m_pBestTarget && m_pBestTarget->m_uColourAnimating))
            ChangeResultState(RESULT_FINISHED);
        break;
    default:
    {
        if (fraction == 0.0f)
        {
            // Relies on the enum order: view, count, after count, move time. Time left over from
            // the step is not carried into the next state.
            ChangeResultState((eResultState)(m_resultState + 1));
            break;
        }
        const float penalty = m_pSubject->m_fTimeAmend;
        // The part of the penalty not yet added. With a 60 s run and a 2 s penalty, the view shows
        // 2 and 60, halfway through the count 1 and 61, and afterwards 0 and 62.
        const float part = m_resultState == RESULT_PENALTY_VIEW    ? penalty
                           : m_resultState == RESULT_PENALTY_COUNT ? penalty * fraction
                                                                   : 0.0f;
        SetTime(GlobalUIKeys::RESULT_PENALTY_TIME, part);
        SetTime(GlobalUIKeys::RESULT_TOTAL_TIME, m_pSubject->m_fTimer + penalty - part);
        break;
    }
    }
    // Cleared after each step, so the speed-up lasts only while the press is reported again before
    // every update.
    m_pressHeld = 0;
}
