/*
 * Fills a panel with the save's messages, slides it in, and changes state once it has slid out
 * again. OnEnter builds the controls and hands the panel to the slide before SlideIn, the set-up
 * that OnReturn shares. AnimateOut only turns the slide round; OnUpdate steps it and makes the
 * change when the slide has run down.
 */
#include "game/frontend/FrontEndStateMessages.h"

#include "engine/core/KeNameHash.h"
#include "game/frontend/FrontEnd.h"
#include "game/frontend/FrontEndUIMessageInfo.h"
#include "game/savedata/GameSaveData.h"
#include "game/savedata/GameSaveDataCurrent.h"
#include "game/savedata/GameSaveDataManager.h"
#include "game/savedata/GameSaveDataMessages.h"
#include "game/savedata/GameSaveDataProgress.h"

#include <string>

namespace
{
const unsigned int k_TITLE = KeNameHashConst("TITLE_MESSAGES");
const unsigned int k_TITLE_ICON = KeNameHashConst("SHORTCUT_MESSAGES");
}  // namespace

unsigned int FrontEndStateMessages::GetTitleIconHash() const
{
    return k_TITLE_ICON;
}

void FrontEndStateMessages::SlideIn()
{
    // AnimateOut leaves the offset at k_OFF_OUT, so it is put back before each entry; otherwise a
    // return would start from the wrong side.
    m_slide.m_fOff = k_OFF_IN;
    m_slide.Start(AnimState::PHASE_IN, 0.0f);
    m_slide.Update(0.0f);
    m_uTitle = k_TITLE;
    if (g_pFrontEnd)
    {
        FrontEndBGHeader& header = g_pFrontEnd->GetHeader();
        header.m_uEnableMask = FrontEndBGHeader::k_MASK_SMALL_SCREEN;
        header.UpdateEnabled();
        header.UpdateHeaderText();
    }
}

void FrontEndStateMessages::OnEnter()
{
    CreateUI((std::string(k_LAYOUT_PREFIX) + "messages").c_str());
    if (m_pRoot)
    {
        GameSaveData* save = CurrentSaveData();
        FrontEndUIMessageInfo* list = dynamic_cast<FrontEndUIMessageInfo*>(Find("messageinfo"));
        // The cast gives null if the control is absent or of another type; the screen then opens
        // with its list unfilled.
        if (list && save && save->GetProgress())
            save->GetProgress()->GetMessages().PopulateMessageDialog(list);
        m_slide.SetControl(Find("centre"), k_OFF_IN, ANIM_X);
    }
    SlideIn();
    FrontEndStateBase::OnEnter();
}

void FrontEndStateMessages::OnReturn()
{
    FrontEndStateBase::OnReturn();
    SlideIn();
}

void FrontEndStateMessages::AnimateOut(eStateEvent event)
{
    if (event == EVENT_MESSAGES)
        return;
    FrontEndStateBase::AnimateOut(event);
    m_slide.m_fOff = k_OFF_OUT;
    m_slide.m_uPhase = AnimState::PHASE_OUT;
}

void FrontEndStateMessages::OnUpdate()
{
    FrontEndStateBase::OnUpdate();
    m_slide.Update(m_fFrameTime);
    if (!m_bAnimatingOut || m_slide.m_fT != 0.0f)
        return;
    // The exit event is read before ClearAnimateOut ends the exit. Back and next return to the
    // state beneath; other events take the default route.
    if (m_eExitEvent == EVENT_BACK || m_eExitEvent == EVENT_NEXT)
        ReturnState();
    else
        StartDefaultAnimatedOutState(0);
    ClearAnimateOut();
}

void FrontEndStateMessages::OnExit()
{
    m_slide.m_pControl = nullptr;
    if (g_pGameSaveDataManager)
        g_pGameSaveDataManager->RequestSave();
    FrontEndStateBase::OnExit();
}
