/*
 * Carries one menu screen through its life: the layout is built into the scene, the header bar is
 * told which screen is current, and both are let go again on exit. Leaving takes two steps.
 * AnimateOut only stores an event and raises a flag; the derived state plays its slides in its own
 * update and acts on the event once they rest. CreateUI has to run before Find, which searches the
 * root that CreateUI makes. Being covered hides the root and remembers the focus, and returning
 * shows the root and can give that focus back.
 */
#include "game/frontend/FrontEndStateBase.h"

#include "engine/app/KeAnalyticEvent.h"
#include "engine/app/KeApp.h"
#include "engine/app/KeEventTracker.h"
#include "engine/core/KeCoreAllocator.h"
#include "engine/core/KeNameHash.h"
#include "engine/scene/KeSceneNodeUI.h"
#include "engine/ui/KeUIControlCanvas.h"
#include "engine/ui/KeUIFocusEvent.h"
#include "engine/ui/KeUIManager.h"
#include "game/flow/KeRacingGameApp.h"
#include "game/flow/RaceReport.h"
#include "game/flow/StateMachine.h"
#include "game/frontend/FrontEnd.h"
#include "game/hud/GlobalUI.h"
#include "game/hud/GlobalUILink.h"
#include "game/hud/GlobalUIScreenNames.h"

#include <cmath>

namespace
{
const unsigned int k_BUTTON_PRESS = KeNameHashConst("BUTTON_PRESS");
const unsigned int k_EVENT_RATE_US = KeNameHashConst("rate_us");
const unsigned int k_EVENT_CREDITS = KeNameHashConst("credits");
const unsigned int k_EVENT_CAR_PRESS = KeNameHashConst("carrender_press");
const unsigned int k_EVENT_CAR_RELEASE = KeNameHashConst("carrender_release");
const unsigned int k_EVENT_VIDEO_PAGE = KeNameHashConst("kamcord");
const unsigned int k_EVENT_WEB_PAGE = KeNameHashConst("facebookfind");

// The screens the exit events 3 to 7 lead to by default.
const StateID k_DEFAULT_TARGETS[8] = {0, 0, 0, FrontEnd::STATE_OPTIONS, FrontEnd::STATE_PROFILE,
                                      FrontEnd::STATE_MESSAGES, FrontEnd::STATE_CREDITS, FrontEnd::STATE_GARAGE};

void OpenAddress(const char* address)
{
    // A null or empty address is dropped here, so callers may pass on whatever they got.
    if (g_pApp && address && address[0])
        g_pApp->m_platform.OpenBrowserAddress(address);
}

void TrackEvent(const char* name, const char* location)
{
    if (!g_pKeEventTracker)
        return;
    KeAnalyticEvent event(name);
    // The detail is optional: a null location sends the event with its name alone.
    if (location)
        event.AddDetail("location", location);
    g_pKeEventTracker->TrackEvent(event);
}
}  // namespace

unsigned int FrontEndStateBase::ms_uRateUsPending = 0;

// Takes the control's present value as the resting end, so this must be called while the control
// still stands where the layout put it. Called in the middle of a slide, it would make the
// half-way value the new resting place. Phase and t stay as they are.
void FrontEndStateBase::AnimState::SetControl(KeUIControlBase* control, float off, eAnimStateType type)
{
    m_pControl = control;
    m_fOff = off;
    m_eType = type;
    if (!control)
        m_fOn = off;
    else if (type == ANIM_X)
        m_fOn = control->m_localTransform.m_fPositionX;
    else if (type == ANIM_Y)
        m_fOn = control->m_localTransform.m_fPositionY;
    else
        m_fOn = control->m_colour.c[3];
}

// Blends from off at t = 0 to on at t = 1. With off -740, on 0 and t = 0.25, e is (1 - 0.707) / 2
// = 0.146 and the position about -632; a fade at the same t is a plain quarter of the way.
float FrontEndStateBase::AnimState::GetValue() const
{
    // Slides ease in and out (slow at both ends); fades move linearly.
    const float e = m_eType == ANIM_ALPHA ? m_fT : (1.0f - std::cos(3.14159265f * m_fT)) * 0.5f;
    return m_fOff * (1.0f - e) + m_fOn * e;
}

// t runs up in PHASE_IN and down in PHASE_OUT, so turning a slide round half way continues from
// where it stands, without a jump. Reaching either end sets PHASE_REST, which an animated exit can
// wait for; at rest, t still tells which end was reached.
void FrontEndStateBase::AnimState::Update(float dt)
{
    const float step = dt / GetAnimateTime();
    if (m_uPhase == PHASE_IN)
    {
        m_fT += step;
        if (m_fT >= 1.0f)
        {
            m_fT = 1.0f;
            m_uPhase = PHASE_REST;
        }
    }
    else if (m_uPhase == PHASE_OUT)
    {
        m_fT -= step;
        if (m_fT <= 0.0f)
        {
            m_fT = 0.0f;
            m_uPhase = PHASE_REST;
        }
    }
    // Tested after the phase was stepped, so a slide without a control still comes to rest and an
    // exit that waits for it can finish.
    if (!m_pControl)
        return;
    // Written at rest too, so a value set on the control from elsewhere is overwritten by the next
    // update.
    const float value = GetValue();
    if (m_eType == ANIM_X)
    {
        m_pControl->m_localTransform.m_fPositionX = value;
        m_pControl->m_localTransform.m_uDirty = 1;
    }
    else if (m_eType == ANIM_Y)
    {
        m_pControl->m_localTransform.m_fPositionY = value;
        m_pControl->m_localTransform.m_uDirty = 1;
    }
    else
    {
        m_pControl->m_colour.c[3] = value;
        m_pControl->m_uColourAnimating = 0;
    }
}

FrontEndStateBase::FrontEndStateBase() : m_uTitle(0), m_bAnimatingOut(0), m_eExitEvent(EVENT_NONE)
{
}

FrontEndStateBase::~FrontEndStateBase()
{
    // A flush deletes states without OnExit only when they never entered.
    if (m_pUINode)
    {
        m_pUINode->SetUINode(KeCoreRefPtr<KeUIControlBase>());
        m_pUINode->RemoveFromParent(1);
    }
    if (m_pRoot)
    {
        // The cast is valid only when the root is its own canvas, hence the comparison. The
        // listener is this object, so the canvas must drop it before the object is gone.
        if (m_pRoot->GetCanvas() == m_pRoot.Get())
            static_cast<KeUIControlCanvas*>(m_pRoot.Get())->SetListener(nullptr);
        m_pRoot->RemoveFromParent(1);
    }
}

float FrontEndStateBase::GetAnimateTime()
{
    const float seconds = GlobalUIScreenNames::GetAnimateTime();
    // A slide of no time would divide by zero: it ends within its first frame instead.
    return seconds > 0.0f ? seconds : 1e-6f;
}

void FrontEndStateBase::CreateUI(const char* layout)
{
    if (!m_pRoot && g_pKeUIManager)
        m_pRoot = g_pKeUIManager->CreateFromLayout(layout, nullptr);
    if (m_pRoot)
    {
        if (m_pRoot->GetCanvas() == m_pRoot.Get())
            static_cast<KeUIControlCanvas*>(m_pRoot.Get())->SetListener(this);
        if (g_pGlobalUI)
            g_pGlobalUI->GetFocusHandler().AddControlTree(m_pRoot);
    }
    // The node is made even when no layout could be built; it then holds a null control.
    m_pUINode = KeCoreAllocator::New<KeSceneNodeUI>();
    if (m_pUINode)
    {
        m_pUINode->SetUINode(m_pRoot);
        if (g_pFrontEnd)
            g_pFrontEnd->AddNode(m_pUINode.Get());
    }
}

KeUIControlBase* FrontEndStateBase::Find(const char* name) const
{
    return m_pRoot ? m_pRoot->FindFirstDecendantByName(name) : nullptr;
}

// Records the exit and nothing more: no panel moves and no state changes here. A later call
// replaces the stored event, and the flag stays up until ClearAnimateOut.
void FrontEndStateBase::AnimateOut(eStateEvent event)
{
    m_bAnimatingOut = 1;
    m_eExitEvent = event;
}

void FrontEndStateBase::StartDefaultAnimatedOutState(unsigned int push)
{
    // The event itself is the index into the table, so this range keeps the lookup on entries 3 to
    // 7; entries 0 to 2 are fillers.
    if (m_eExitEvent < EVENT_OPTIONS || m_eExitEvent > EVENT_GARAGE)
        return;
    const StateID target = k_DEFAULT_TARGETS[m_eExitEvent];
    if (push)
        GosubState(target);
    else
        GotoState(target);
}

void FrontEndStateBase::OnEnter()
{
    RaceReport::Print("menu %u: entered", m_id);
    if (g_pFrontEnd)
        g_pFrontEnd->GetHeader().SetCurrentState(this);
}

void FrontEndStateBase::OnUpdate()
{
    // Back is ignored while an exit is running, so a second press cannot replace the stored event.
    // AnimateOut is virtual, so a derived screen's own meaning of back applies.
    const unsigned int back = GlobalUI::ms_pLink ? GlobalUI::ms_pLink->GetHasJustPressedBack() : 0u;
    if (back && !m_bAnimatingOut)
    {
        if (g_pKeUIManager)
            g_pKeUIManager->TriggerAudio(k_BUTTON_PRESS, 1.0f);
        AnimateOut(EVENT_BACK);
    }
}

void FrontEndStateBase::OnGosub()
{
    RaceReport::Print("menu %u: covered", m_id);
    // The focus is taken before the root is hidden, while it still names the control the player
    // was on.
    if (g_pGlobalUI)
        m_pSavedFocus = g_pGlobalUI->GetFocusHandler().GetFocus();
    if (m_pRoot)
    {
        m_pRoot->m_uVisible = 0;
        m_pRoot->ResetTouch();
    }
    if (g_pFrontEnd)
        g_pFrontEnd->GetHeader().SetCurrentState(nullptr);
}

void FrontEndStateBase::OnReturn()
{
    RaceReport::Print("menu %u: returned to", m_id);
    if (m_pRoot && !m_pRoot->m_uVisible)
    {
        m_pRoot->m_uVisible = 1;
        m_pRoot->ResetTouch();
    }
    if (g_pFrontEnd)
        g_pFrontEnd->GetHeader().SetCurrentState(this);
    if (!g_pGlobalUI)
        return;
    // An input-free focus step drops a focus left on a control that is hidden now.
    KeUIFocusHandler& focus = g_pGlobalUI->GetFocusHandler();
    focus.Update(KeUIFocusEvent());
    // The saved control is used only when the step above left no focus, so a focus that survived
    // it wins.
    if (!focus.GetFocus() && m_pSavedFocus)
        focus.SetFocus(m_pSavedFocus, 0);
}

// Leaves the root and node references null, so the destructor finds nothing more to undo. Plain
// pointers that a derived state got from Find must not be followed after this call.
void FrontEndStateBase::OnExit()
{
    RaceReport::Print("menu %u: left", m_id);
    if (m_pUINode)
    {
        m_pUINode->SetUINode(KeCoreRefPtr<KeUIControlBase>());
        m_pUINode->RemoveFromParent(1);
    }
    m_pUINode = nullptr;
    if (m_pRoot)
    {
        // The handler is given the root to remove, so this has to come before the reference is
        // cleared below.
        if (g_pGlobalUI)
            g_pGlobalUI->GetFocusHandler().RemoveControlTree(m_pRoot);
        if (m_pRoot->GetCanvas() == m_pRoot.Get())
            static_cast<KeUIControlCanvas*>(m_pRoot.Get())->SetListener(nullptr);
        m_pRoot->RemoveFromParent(1);
    }
    m_pRoot = nullptr;
    m_pSavedFocus = nullptr;
    if (g_pFrontEnd)
        g_pFrontEnd->GetHeader().SetCurrentState(nullptr);
}

// Events it does not know are passed over silently, so a derived screen can call this first and
// then test for its own.
void FrontEndStateBase::OnTouch(const KeUITouch&, KeUIControlBase*, unsigned int eventHash)
{
    if (eventHash == k_EVENT_RATE_US)
        OpenRateUs();
    else if (eventHash == k_EVENT_CREDITS)
        AnimateOut(EVENT_CREDITS);
    else if (eventHash == k_EVENT_CAR_PRESS && g_pFrontEnd)
        g_pFrontEnd->GetCarRender().StartTouch();
    else if (eventHash == k_EVENT_CAR_RELEASE && g_pFrontEnd)
        g_pFrontEnd->GetCarRender().StopTouch();
    else if (eventHash == k_EVENT_VIDEO_PAGE)
        OpenVideoPage();
    else if (eventHash == k_EVENT_WEB_PAGE)
        OpenWebPage();
}

void FrontEndStateBase::OpenRateUs()
{
    TrackEvent("RateUsPressed", "InMenu");
    // Set before the link is called, and also when there is no link.
    ms_uRateUsPending = 1;
    // The link sets the application's rate-us flag and opens the store's page.
    if (GlobalUI::ms_pLink)
        GlobalUI::ms_pLink->StartRateUs();
}

void FrontEndStateBase::OpenWebPage()
{
    TrackEvent("FacebookPressed", nullptr);
    // Without an application instance the address is null, which OpenAddress ignores.
    OpenAddress(KeRacingGameApp::ms_pInstance ? KeRacingGameApp::ms_pInstance->GetWebAddress() : nullptr);
}

void FrontEndStateBase::OpenVideoPage()
{
    OpenAddress(KeRacingGameApp::ms_pInstance ? KeRacingGameApp::ms_pInstance->GetKamcordWebAddress() : nullptr);
}
