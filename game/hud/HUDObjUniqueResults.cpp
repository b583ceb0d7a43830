/*
 * Presents a finished run: a timed count moves the penalty into the result time, then the stamp
 * and the passed or failed banner appear. OnEnabledChanged sets up the page and resets the count,
 * and OnUpdate advances m_fAnimTime and calls UpdateAnims, which derives what is shown from that
 * time until m_bCountDone is set. m_uPage selects the stage result (0) or the championship totals
 * (1). The screen passes from the first to the second by fading out and, once disabled, asking to
 * be faded in again.
 */
#include "game/hud/HUDObjUniqueResults.h"

#include "engine/core/KeNameHash.h"
#include "engine/resource/KeResourceBinary.h"
#include "engine/resource/KeResourceManager.h"
#include "engine/ui/KeUIControlBase.h"
#include "engine/ui/KeUIManager.h"
#include "game/hud/GlobalUI.h"
#include "game/hud/HUDFormats.h"
#include "game/hud/HUDLink.h"
#include "game/hud/UniqueScreenKeys.h"
#include "game/savedata/GameSaveData.h"
#include "game/savedata/GameSaveDataCurrent.h"
#include "game/savedata/GameSaveDataProgress.h"
#include "game/track/HUDSubject.h"
#include "game/track/TrackDatabase.h"

#include <cstring>
#include <vector>

namespace
{
constexpr const char* k_PREFIX = "database.frontend.ui.layout.";
constexpr unsigned int k_CHAMPIONSHIP = 3;
// The count-up waits this long (s) before it starts.
constexpr float k_COUNT_DELAY = 1.0f;
// Penalties (s) between which the count-up's length grows from its shortest
// to its longest, and those lengths (s).
constexpr float k_PENALTY_LOW = 0.2f;
constexpr float k_PENALTY_HIGH = 4.0f;
constexpr float k_COUNT_SHORTEST = 0.2f;
constexpr float k_COUNT_GROWTH = 1.8f;

// Touch state is reset only on a real change, so a call that repeats the current state does not
// disturb a control in use. A null control is accepted, as the layout may lack it.
void SetEnabled(KeUIControlBase* control, unsigned int enabled)
{
    if (control && control->m_uVisible != enabled)
    {
        control->m_uVisible = enabled;
        control->ResetTouch();
    }
}

void SetText(unsigned int id, const char* text)
{
    if (g_pKeUIManager)
        g_pKeUIManager->SetDynamicString(id, text);
}

void SetTableText(unsigned int id, unsigned int textId)
{
    static const unsigned short k_EMPTY[1] = {0};
    if (!g_pKeUIManager)
        return;
    const KeStringT<unsigned short>& text = g_pKeUIManager->GetTableString(textId);
    // A text without characters is written as an empty string, so the label does not keep its
    // former text.
    g_pKeUIManager->SetDynamicString(id, text.GetText() ? text.GetText() : k_EMPTY);
}

// Whether the stage being raced has a goal (1 without one in the tables).
unsigned int CurrentStageHasAGoal()
{
    const GameSaveData* save = CurrentSaveData();
    const GameSaveDataProgress* progress = save ? save->GetProgress() : nullptr;
    // The indexes come from the save data, so rally and stage are both checked against the tables
    // before they are used.
    if (!progress || !g_pTrackDatabase || progress->m_uLastRally >= g_pTrackDatabase->GetNumRallies())
        return 1;
    const TrackDatabase::Zorav& rally = g_pTrackDatabase->GetRally(progress->m_uLastRally);
    return progress->m_uLastStage < rally.m_stages.GetCount() ? rally.m_stages[progress->m_uLastStage].m_hasAGoal : 1u;
}
}  // namespace

const unsigned int HUDObjUniqueResults::k_EXCLUDE[] = {
    KeNameHashConst("buttons_intro"), KeNameHashConst("buttons_tutorial"),   KeNameHashConst("buttons_paused"),
    KeNameHashConst("description"),   KeNameHashConst("target_prompt"),      KeNameHashConst("description_prompt"),
    KeNameHashConst("paused_banner"), KeNameHashConst("controls"),           0};

HUDObjUniqueResults::HUDObjUniqueResults(const char* name)
    : GlobalUIUniqueInfoBase(name, k_PREFIX, k_EXCLUDE), m_pResultTarget(Find("result_target")),
      m_pResults(Find("results")), m_pResultTime(Find("result_time")),
      m_pButtonsResultsSocial(Find("buttons_results_social")), m_pBestTimeStamp(Find("besttimep")), m_uPage(0),
      m_fAnimTime(0.0f), m_bCountDone(0), m_fCountDuration(2.0f), m_bHasTimerSound(0)
{
    ResetAnims();
    m_timerLoop.m_uChannel = k_TIMER_CHANNEL;
    m_timerLoop.m_params.m_uLoop = 1;
    // Without the resource manager or the sound, m_bHasTimerSound stays 0 and the count runs
    // silently.
    if (!g_pKeResourceManager)
        return;
    const KeResourceBinary* binary = static_cast<const KeResourceBinary*>(g_pKeResourceManager->GetDatabase().FindResourceByHash(
        KeNameHashFolded(k_TIMER_SOUND), KeNameHash(KeResourceBinary::k_TypeName)));
    if (binary && m_timerLoop.SetFileData(binary->GetSize(), binary->GetData()))
        m_bHasTimerSound = 1;
}

HUDObjUniqueResults::~HUDObjUniqueResults()
{
    StopTimerLoop();
}

unsigned int HUDObjUniqueResults::GetResultsTitleHash() const
{
    return m_uPage == 1 ? UniqueScreenKeys::UNIQUE_TITLE_TOTALS : UniqueScreenKeys::UNIQUE_TITLE_STAGE;
}

unsigned int HUDObjUniqueResults::GetDefaultScreen() const
{
    HUDLink* world = HUDLink::GetWorld();
    return world && world->GetIsTutorial() ? unsigned(SCREEN_STAGE_INFO) : unsigned(SCREEN_LEADERBOARD);
}

// The penalty is mapped linearly between the two limits and held at the ends. A penalty of 2.1 s
// gives v = 1.9 / 3.8 = 0.5 and a length of 0.2 + 1.8 * 0.5 = 1.1 s. The result is at least 0.2 s,
// so UpdateAnims can divide by it.
float HUDObjUniqueResults::GetCountDuration(float penalty)
{
    float v = 0.0f;
    if (penalty > k_PENALTY_HIGH)
        v = 1.0f;
    else if (penalty > k_PENALTY_LOW)
        v = (penalty - k_PENALTY_LOW) / (k_PENALTY_HIGH - k_PENALTY_LOW);
    return k_COUNT_SHORTEST + k_COUNT_GROWTH * v;
}

// The stream is set to loop and does not end by itself, so the end of the count, a reset,
// disabling and destruction each come through here.
void HUDObjUniqueResults::StopTimerLoop()
{
    if (m_bHasTimerSound && m_timerLoop.GetIsPlaying())
        m_timerLoop.Stop();
}

void HUDObjUniqueResults::ResetAnims()
{
    StopTimerLoop();
    m_fAnimTime = 0.0f;
    m_bCountDone = 0;
    SetEnabled(m_pBestTimeStamp, 0);
    // The length is fixed once per count from the penalty at this moment, so the subject must hold
    // its final penalty when the screen is enabled.
    m_fCountDuration = m_pSubject ? GetCountDuration(m_pSubject->m_fTimeAmend) : 2.0f;
}

void HUDObjUniqueResults::UpdateAnims()
{
    HUDLink* world = HUDLink::GetWorld();
    // Once the count is done the texts are left alone: the step that ended it has already written
    // the final values.
    if (m_bCountDone || (world && world->GetIsTutorial()) || !m_pSubject)
        return;
    const HUDSubject& s = *m_pSubject;
    const float r = s.m_fTimer;
    const float p = s.m_fTimeAmend;
    const float b = s.m_fStageBestTime;
    const unsigned int timed = s.m_bIsPositionGoal ? 0u : 1u;
    // The progress of the count, held at 0 during the delay and at 1 after the end. With a length
    // of 1.1 s, a time of 1.55 s gives 0.55 / 1.1 = 0.5.
    float t = (m_fAnimTime - k_COUNT_DELAY) / m_fCountDuration;
    t = t > 0.0f ? (t < 1.0f ? t : 1.0f) : 0.0f;
    if (t > 0.0f)
    {
        if (timed && p > 0.0f && GetShowExtraResultsInfo())
        {
            if (m_bHasTimerSound)
            {
                m_timerLoop.UpdateAudioParams();
                if (!m_timerLoop.GetIsPlaying())
                    m_timerLoop.Play();
            }
        }
        else
        {
            // A position goal, a run without penalty and the totals page have nothing to count, so
            // the first step after the delay jumps to the end. The time is moved along so that it
            // agrees with t.
            m_fAnimTime = m_fCountDuration + k_COUNT_DELAY;
            t = 1.0f;
        }
    }
    if (t >= 1.0f)
    {
        // Set before the texts below are written; this step still goes on to show the values for t
        // = 1, and the next one returns at the top.
        m_bCountDone = 1;
        StopTimerLoop();
        if (m_uPage == 0)
            ShowNewBestTime();
        // As the finish judged it: a stage without a goal is passed by finishing.
        SetShowStageResult(true, s.m_bWillCompleteStage || !CurrentStageHasAGoal() ? 1u : 0u);
    }
    KeStringT<char> text;
    if (b > 0.0f)
        GlobalUI::FormatTime(text, b, 1, 0, 0);
    else
        text = "- : - - : - - -";
    SetText(UniqueScreenKeys::UNIQUE_BEST_TIME, text.GetText());
    if (timed)
    {
        // What leaves the penalty enters the time, so the two always add up to the same total. For
        // a time of 60 s, a penalty of 2.1 s and t = 0.5 the screen shows 1.05 s of penalty and
        // 61.05 s. At t = 1 nothing is left and the penalty text is blanked.
        const float left = p - p * t;
        if (left > 0.0f)
        {
            GlobalUI::FormatTime(text, left, 1, 0, 1);
            // A formatted time is plain ASCII.
            const char* ascii = text.GetText() ? text.GetText() : "";
            std::vector<unsigned short> units(ascii, ascii + std::strlen(ascii));
            // The string is assigned from a bare pointer, so the units need their own terminating
            // zero.
            units.push_back(0);
            KeStringT<unsigned short> wide;
            wide = units.data();
            KeStringT<unsigned short> penalty;
            HUDFormats::FormatText(penalty, UniqueScreenKeys::UNIQUE_PENALTY_FORMAT, wide.GetText());
            // If the format yields nothing, the bare time is shown instead.
            const KeStringT<unsigned short>& shown = penalty.IsEmpty() ? wide : penalty;
            if (g_pKeUIManager)
                g_pKeUIManager->SetDynamicString(UniqueScreenKeys::UNIQUE_PENALTY, shown.GetText());
        }
        else
            SetText(UniqueScreenKeys::UNIQUE_PENALTY, "");
        GlobalUI::FormatTime(text, r + p * t, 1, 0, 0);
        SetText(UniqueScreenKeys::UNIQUE_RESULT_VALUE, text.GetText());
        SetTableText(UniqueScreenKeys::UNIQUE_RESULT_LABEL, UniqueScreenKeys::UNIQUE_TIME_LABEL);
        return;
    }
    KeStringT<unsigned short> position;
    GlobalUI::GetPositionString(position, s.m_uRacePosition);
    if (g_pKeUIManager && position.GetText())
        g_pKeUIManager->SetDynamicString(UniqueScreenKeys::UNIQUE_RESULT_VALUE, position.GetText());
    SetText(UniqueScreenKeys::UNIQUE_PENALTY, "");
    SetTableText(UniqueScreenKeys::UNIQUE_RESULT_LABEL, UniqueScreenKeys::UNIQUE_POSITION_LABEL);
}

void HUDObjUniqueResults::ShowNewBestTime()
{
    if (!m_pSubject || !m_pBestTimeStamp)
        return;
    const float b = m_pSubject->m_fStageBestTime;
    // A stored best of 0 means there is none yet, so any time is a new best; equalling the old
    // best counts too. The penalty is included: 60 s plus 2 s does not beat a best of 61 s.
    const unsigned int best = b == 0.0f || m_pSubject->m_fTimer + m_pSubject->m_fTimeAmend <= b ? 1u : 0u;
    if (best && g_pKeUIManager)
        g_pKeUIManager->TriggerAudio(UniqueScreenKeys::NEW, 1.0f);
    SetEnabled(m_pBestTimeStamp, best);
    // The stamp is put at its large scale and handed to the control's own scale animation. From 10
    // down to 1 at 33.333 per second takes about 0.27 s.
    m_pBestTimeStamp->m_localTransform.m_fScaleX = k_STAMP_SCALE;
    m_pBestTimeStamp->m_localTransform.m_fScaleY = k_STAMP_SCALE;
    m_pBestTimeStamp->m_localTransform.m_uDirty = 1;
    m_pBestTimeStamp->m_fScaleTarget = 1.0f;
    m_pBestTimeStamp->m_fScaleSpeed = k_STAMP_SPEED;
    m_pBestTimeStamp->m_uScaleAnimating = 1;
}

void HUDObjUniqueResults::OnEnabledChanged()
{
    GlobalUIUniqueInfoBase::OnEnabledChanged();
    const unsigned int championship = GetGlobalGameType() == k_CHAMPIONSHIP ? 1u : 0u;
    if (GetIsEnabled())
    {
        SetEnabled(m_pButtonsResultsSocial, championship && m_uPage == 1 ? 0u : 1u);
        SetEnabled(m_pResults, m_uPage == 0 ? 1u : 0u);
        const unsigned int goal = CurrentStageHasAGoal();
        SetEnabled(m_pResultTarget, goal);
        SetEnabled(m_pResultTime, goal ? 0u : 1u);
        // The reset comes before the update, so the first visible frame already has texts: with
        // the time at 0 they are the full penalty and the time without it.
        ResetAnims();
        UpdateAnims();
    }
    else
    {
        // The first page of a championship has faded out. Switching the page and raising the
        // target alpha brings the same screen back, and the enabled branch then sets it up as the
        // totals.
        if (championship && m_uPage == 0)
        {
            m_uPage = 1;
            SetTargetAlpha(1.0f, 0);
        }
        StopTimerLoop();
    }
    if (m_fTargetAlpha > 0.0f)
        FocusFirst();
}

// On the first championship page quit only starts the fade that leads to the totals. On the second
// page, in other game types or during a fade, the event goes to the base class.
void HUDObjUniqueResults::OnTouch(const KeUITouch& touch, KeUIControlBase* control, unsigned int event)
{
    if (event == KeNameHashConst(k_QUIT_EVENT) && m_uPage == 0 && GetGlobalGameType() == k_CHAMPIONSHIP &&
        m_fAlpha == m_fTargetAlpha)
    {
        SetTargetAlpha(0.0f, 0);
        return;
    }
    GlobalUIUniqueInfoBase::OnTouch(touch, control, event);
}

void HUDObjUniqueResults::OnUpdate(float dt)
{
    GlobalUIUniqueInfoBase::OnUpdate(dt);
    if (m_fAlpha == m_fTargetAlpha && GetBackPressed() && g_pGlobalUI)
    {
        PlayBackSound();
        KeUIFocusHandler& focus = g_pGlobalUI->GetFocusHandler();
        const KeUIControlBase* before = focus.GetFocus();
        // The focus is moved first and compared afterwards: if it did not move, it was already on
        // the first control and this Back leaves the race.
        FocusFirst();
        // A first Back brings the focus home; a second one leaves.
        if (focus.GetFocus() == before)
        {
            if (HUDLink* world = HUDLink::GetWorld())
                world->Quit();
        }
    }
    m_fAnimTime += dt;
    UpdateAnims();
}
