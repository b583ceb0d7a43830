/*
 * Drives a results panel: becoming enabled picks the button group from the save data and the race
 * subject, then shows the panel and starts the result display. After that OnUpdate only waits for
 * Back, which leaves the race.
 */
#include "game/hud/HUDObjResults.h"

#include "engine/ui/KeUIManager.h"
#include "game/hud/GlobalUI.h"
#include "game/hud/GlobalUIKeys.h"
#include "game/hud/GlobalUILink.h"
#include "game/hud/GlobalUIScreenNames.h"
#include "game/savedata/GameSaveData.h"
#include "game/savedata/GameSaveDataCurrent.h"
#include "game/savedata/GameSaveDataProgress.h"
#include "game/track/HUDSubject.h"

// The results screen has no difficulty bar and no background: the race stays
// visible behind it.
const unsigned int HUDObjResults::k_EXCLUDE[6] = {
    GlobalUIInfoScreenBase::k_NODE_PRERACE_ONLY, GlobalUIInfoScreenBase::k_NODE_PAUSE_ONLY,
    GlobalUIInfoScreenBase::k_NODE_BEFORE_RESULTS, KeNameHashConst("intro_bottom"), KeNameHashConst("bg"), 0};

HUDObjResults::HUDObjResults(const char* name)
    : GlobalUIInfoScreenBase(name, GlobalUIScreenNames::k_LAYOUT_PREFIX, k_EXCLUDE)
{
    m_leftFollowsBackground = 1;
    Reset();
    SetupButtonType(BUTTONS_PASS);
}

// The order of the checks decides: a stage without a goal is settled before the subject is asked,
// so it cannot end as failed. A missing subject counts as a fail, missing progress as a pass with
// no next stage.
GlobalUIInfoScreenBase::eButtonType HUDObjResults::ChooseButtonType()
{
    GameSaveData* pSave = CurrentSaveData();
    // A stage without a goal has no pass or fail: it always offers no next stage.
    if (pSave && pSave->GetCurrentStageData() && g_pGlobalUI && !g_pGlobalUI->m_stage.m_hasAGoal)
        return BUTTONS_PASS_NO_NEXT;
    if (!m_pSubject || !m_pSubject->m_bWillCompleteStage)
        return BUTTONS_FAIL;
    const GameSaveDataProgress* pProgress = pSave ? pSave->GetProgress() : nullptr;
    if (!pProgress)
        return BUTTONS_PASS_NO_NEXT;
    // Copies, because the search below moves them on to the next stage while the progress must
    // keep the one just raced. If the last rally is 2 and the search leaves 2, the label is the
    // next stage; if it gives 3, the next rally.
    uint32_t rally = pProgress->m_uLastRally;
    uint32_t stage = pProgress->m_uLastStage;
    if (!pSave->GetNextAvailableRallyStage(rally, stage))
        return BUTTONS_PASS_NO_NEXT;
    if (g_pKeUIManager)
    {
        const unsigned int label = rally == pProgress->m_uLastRally ? k_NEXT_STAGE_TEXT : k_NEXT_RALLY_TEXT;
        const KeStringT<unsigned short> text = g_pKeUIManager->GetTableString(label);
        g_pKeUIManager->SetDynamicString(GlobalUIKeys::RESULT_NEXT_LABEL, text.GetText());
    }
    return BUTTONS_PASS;
}

void HUDObjResults::OnEnabledChanged()
{
    GlobalUIInfoScreenBase::OnEnabledChanged();
    if (!GetIsEnabled())
        return;
    // Chosen before ShowInfo, so the panel appears with its final buttons and label.
    SetupButtonType(ChooseButtonType());
    ShowInfo(1);
    StartShowResults();
    HUDObjBase::Update(0.0f);
}

void HUDObjResults::OnUpdate(float dt)
{
    GlobalUIInfoScreenBase::OnUpdate(dt);
    GlobalUILink* pLink = GlobalUI::ms_pLink;
    if (GetIsSettled() && pLink && pLink->GetHasJustPressedBack())
    {
        PlayBackSound();
        Fadeout();
        pLink->WorldQuit();
    }
}
