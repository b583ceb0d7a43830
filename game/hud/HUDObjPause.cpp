/*
 * Runs a pause panel whose buttons act late: a touch or Back only records an action in
 * m_pendingAction and starts the fade-out, and OnUpdate passes that action to the GlobalUILink
 * once the front fade has reached zero. Becoming enabled clears the record, so a choice does not
 * carry over into the next appearance.
 */
#include "game/hud/HUDObjPause.h"

#include "game/hud/GlobalUI.h"
#include "game/hud/GlobalUILink.h"
#include "game/hud/GlobalUIScreenNames.h"

// The pause screen has no difficulty bar and no background: the race stays
// visible behind it.
const unsigned int HUDObjPause::k_EXCLUDE[5] = {GlobalUIInfoScreenBase::k_NODE_PRERACE_ONLY,
                                               GlobalUIInfoScreenBase::k_NODE_RESULTS_ONLY,
                                               KeNameHashConst("intro_bottom"), KeNameHashConst("bg"), 0};

HUDObjPause::HUDObjPause(const char* name)
    : GlobalUIInfoScreenBase(name, GlobalUIScreenNames::k_LAYOUT_PREFIX, k_EXCLUDE), m_pendingAction(ACTION_NONE),
      m_showInstantly(0)
{
    m_leftFollowsBackground = 1;
    Reset();
    m_pendingAction = ACTION_NONE;
    m_showInstantly = 0;
    SetupButtonType(BUTTONS_PAUSED);
}

void HUDObjPause::OnEnabledChanged()
{
    GlobalUIInfoScreenBase::OnEnabledChanged();
    if (!GetIsEnabled())
        return;
    m_pendingAction = ACTION_NONE;
    ShowInfo(m_showInstantly ? 0u : 1u);
    // The request for an instant show is used up here; the next appearance fades in again unless
    // it is set anew.
    m_showInstantly = 0;
    HUDObjBase::Update(0.0f);
    InitTabs(1, 0);
}

void HUDObjPause::OnTouch(const KeUITouch& touch, KeUIControlBase* pControl, unsigned int eventHash)
{
    const unsigned int own = eventHash == k_EVENT_RESUME || eventHash == k_EVENT_RETRY || eventHash == k_EVENT_QUIT;
    if (!GetIsSettled() || !own)
    {
        GlobalUIInfoScreenBase::OnTouch(touch, pControl, eventHash);
        return;
    }
    // The first choice stands: a second button press while an action waits is swallowed and does
    // not reach the base class either.
    if (m_pendingAction != ACTION_NONE)
        return;
    m_pendingAction = eventHash == k_EVENT_RESUME ? ACTION_RESUME : eventHash == k_EVENT_RETRY ? ACTION_RETRY
                                                                                               : ACTION_QUIT;
    Fadeout();
}

void HUDObjPause::OnUpdate(float dt)
{
    GlobalUIInfoScreenBase::OnUpdate(dt);
    GlobalUILink* pLink = GlobalUI::ms_pLink;
    if (m_pendingAction == ACTION_NONE && GetIsSettled() && pLink && pLink->GetHasJustPressedBack())
    {
        PlayBackSound();
        m_pendingAction = ACTION_RESUME;
        Fadeout();
    }
    if (m_frontFade.m_fCurrent != 0.0f || m_pendingAction == ACTION_NONE)
        return;
    // The race goes on (or is left) only once the panel has gone.
    const unsigned int action = m_pendingAction;
    // Cleared before the call, because the fade stays at zero on later frames and the action would
    // otherwise run again. Without a link the action is dropped.
    m_pendingAction = ACTION_NONE;
    if (!pLink)
        return;
    switch (action)
    {
    case ACTION_RETRY: pLink->WorldFailRetry(); break;
    case ACTION_QUIT: pLink->WorldFailQuit(); break;
    default: pLink->WorldResume(0.0f); break;
    }
}
