/*
 * Drives two sliding panels and turns the end of their slide into a change of screen. Entering, or
 * coming back from a pushed screen, starts both at their off ends; an exit sends them out, and
 * OnUpdate waits until both rest before it takes one action for the stored event. CommonInit and
 * CommonExit bracket the time the screen is on show. The restart button borrows the back exit,
 * with m_bRestart set to tell the two apart.
 */
#include "game/frontend/FrontEndStateChampBase.h"

#include "engine/core/KeNameHash.h"
#include "engine/ui/KeUIControlBase.h"
#include "game/hud/GlobalUI.h"
#include "game/hud/GlobalUIModalScreen.h"
#include "game/savedata/GameSaveData.h"
#include "game/savedata/GameSaveDataChampionship.h"
#include "game/savedata/GameSaveDataCurrent.h"

namespace
{
const unsigned int k_TITLE = KeNameHashConst("TITLE_CHAMPIONSHIP");
const unsigned int k_RESTART_TITLE = KeNameHashConst("CHAMP_RESTART_TITLE");
const unsigned int k_RESTART_TEXT = KeNameHashConst("CHAMP_RESTART_TEXT");
// Event names are hashed in lower case.
const unsigned int k_EVENT_RESTART = KeNameHashConst("restart");
const unsigned int k_EVENT_BACK = KeNameHashConst("back");

}  // namespace

FrontEndStateChampBase::FrontEndStateChampBase(const char* layout) : m_layout(layout), m_bRestart(0)
{
}

unsigned int FrontEndStateChampBase::GetChampionshipUnderWay()
{
    const GameSaveDataChampionship* championship = CurrentChampionship();
    return championship && championship->m_uStarted && championship->m_uCurrentStage != 0 &&
                   !championship->GetFinished()
               ? 1u
               : 0u;
}

void FrontEndStateChampBase::OnEnter()
{
    CreateUI(m_layout.GetText());
    if (m_pRoot)
    {
        // The resting places are read here, before Init moves the panels to their off ends. Init
        // runs again on a return, so reading them there could take an off-screen place as the
        // resting one.
        m_channels[0].SetControl(Find("left"), k_LEFT_OFF, ANIM_X);
        m_channels[1].SetControl(Find("right"), k_RIGHT_OFF, ANIM_X);
    }
    Init();
    FrontEndStateBase::OnEnter();
}

void FrontEndStateChampBase::Init()
{
    m_bRestart = 0;
    m_uTitle = k_TITLE;
    for (AnimState& channel : m_channels)
    {
        channel.Start(AnimState::PHASE_IN, 0.0f);
        // A step of no time applies t = 0 at once; otherwise the panels would stay at their old
        // places until the next update.
        channel.Update(0.0f);
    }
    if (m_pRoot)
        m_pRoot->StartTraverseUpdate(0.0f);
    CommonInit();
}

void FrontEndStateChampBase::AnimateInChannel(unsigned int channel)
{
    if (channel < 2)
        m_channels[channel].m_uPhase = AnimState::PHASE_IN;
}

void FrontEndStateChampBase::AnimateOutChannel(unsigned int channel)
{
    if (channel < 2)
        m_channels[channel].m_uPhase = AnimState::PHASE_OUT;
}

void FrontEndStateChampBase::OnReturn()
{
    FrontEndStateBase::OnReturn();
    Init();
}

void FrontEndStateChampBase::OnGosub()
{
    FrontEndStateBase::OnGosub();
    CommonExit();
}

void FrontEndStateChampBase::OnExit()
{
    // The base releases the layout before CommonExit runs, so on exit an override must not follow
    // pointers into it. On a cover the layout still exists.
    FrontEndStateBase::OnExit();
    CommonExit();
    m_channels[0].m_pControl = m_channels[1].m_pControl = nullptr;
}

void FrontEndStateChampBase::OnUpdate()
{
    FrontEndStateBase::OnUpdate();
    for (AnimState& channel : m_channels)
        channel.Update(m_fFrameTime);
    // A channel that was never sent out rests at t = 1 and counts as done, so an exit may move one
    // panel alone.
    if (!m_bAnimatingOut || m_channels[0].m_uPhase != AnimState::PHASE_REST ||
        m_channels[1].m_uPhase != AnimState::PHASE_REST)
        return;
    if (m_eExitEvent >= EVENT_OPTIONS)
    {
        StartDefaultAnimatedOutState(1);
    }
    else if (m_bRestart)
    {
        // This branch has to come before the back test: OnRestart also leaves with EVENT_BACK, and
        // would otherwise end in OnBackAnimatedOut without the reset.
        m_bRestart = 0;
        if (GetChampionshipUnderWay())
            CurrentChampionship()->Reset();
        ReturnState();
    }
    else if (m_eExitEvent == EVENT_BACK)
    {
        OnBackAnimatedOut();
    }
    else
    {
        OnAnimatedOut();
    }
    // Without this the next update could find both panels still at rest and act a second time.
    ClearAnimateOut();
}

void FrontEndStateChampBase::AnimateOut(eStateEvent event)
{
    FrontEndStateBase::AnimateOut(event);
    AnimateOutChannel(0);
    AnimateOutChannel(1);
}

void FrontEndStateChampBase::OnTouch(const KeUITouch& touch, KeUIControlBase* control, unsigned int eventHash)
{
    // The shared buttons are handled even during an exit; the two below are not.
    FrontEndStateBase::OnTouch(touch, control, eventHash);
    if (m_bAnimatingOut)
        return;
    if (eventHash == k_EVENT_RESTART)
    {
        if (GlobalUIModalScreen* modal = g_pGlobalUI ? g_pGlobalUI->GetModal() : nullptr)
            modal->Show(k_RESTART_TITLE, k_RESTART_TEXT, GlobalUIModalScreen::TYPE_YES_NO_NO_CLOSE, 0.0f, &OnRestart, this, 0);
    }
    else if (eventHash == k_EVENT_BACK)
    {
        AnimateOut(EVENT_BACK);
    }
}

void FrontEndStateChampBase::OnRestart(void* context, int button)
{
    FrontEndStateChampBase* state = static_cast<FrontEndStateChampBase*>(context);
    if (button != 0 || !state)
        return;
    state->m_bRestart = 1;
    state->AnimateOut(EVENT_BACK);
}
