/*
 * Turns resume, retry and quit into a fade-out followed by one call to the world. Leave records
 * the action and starts the fade, and OnEnabledChanged carries it out when the screen has become
 * disabled. Retry and quit reach Leave through a modal box, whose static callbacks get the screen
 * back from their context pointer.
 */
#include "game/hud/HUDObjUniquePause.h"

#include "engine/core/KeNameHash.h"
#include "game/hud/GlobalUI.h"
#include "game/hud/GlobalUIModalScreen.h"
#include "game/hud/HUDLink.h"
#include "game/hud/UniqueScreenKeys.h"

namespace
{
constexpr const char* k_PREFIX = "database.frontend.ui.layout.";
}

const unsigned int HUDObjUniquePause::k_EXCLUDE[] = {
    KeNameHashConst("buttons_intro"),      KeNameHashConst("buttons_tutorial"), KeNameHashConst("buttons_results"),
    KeNameHashConst("description"),        KeNameHashConst("target_prompt"),    KeNameHashConst("description_prompt"),
    KeNameHashConst("results"),            KeNameHashConst("results_banner"),   KeNameHashConst("besttimep"),
    0};

HUDObjUniquePause::HUDObjUniquePause(const char* name)
    : GlobalUIUniqueInfoBase(name, k_PREFIX, k_EXCLUDE), m_uPendingAction(ACTION_NONE)
{
}

void HUDObjUniquePause::Leave(eAction action)
{
    m_uPendingAction = action;
    SetTargetAlpha(0.0f, 0);
}

void HUDObjUniquePause::OnTouch(const KeUITouch& touch, KeUIControlBase* control, unsigned int event)
{
    GlobalUIModalScreen* modal = g_pGlobalUI ? g_pGlobalUI->GetModal() : nullptr;
    // The three buttons count only while no fade is running. During a fade, or for retry and quit
    // without a modal screen, the event falls through to the base class.
    if (m_fAlpha == m_fTargetAlpha && event == KeNameHashConst(k_RESUME_EVENT))
        Leave(ACTION_RESUME);
    else if (m_fAlpha == m_fTargetAlpha && modal && event == KeNameHashConst(k_RETRY_EVENT))
        modal->Show(UniqueScreenKeys::RETRY_TITLE, UniqueScreenKeys::RETRY_TEXT,
                    GlobalUIModalScreen::TYPE_CONFIRM, 0.0f, &OnModalRetry, this, 0);
    else if (m_fAlpha == m_fTargetAlpha && modal && event == KeNameHashConst(k_QUIT_EVENT))
        modal->Show(UniqueScreenKeys::QUIT_TITLE, UniqueScreenKeys::QUIT_TEXT,
                    GlobalUIModalScreen::TYPE_CONFIRM, 0.0f, &OnModalQuit, this, 0);
    else
        GlobalUIUniqueInfoBase::OnTouch(touch, control, event);
}

// The box holds the screen as a raw pointer, so the screen must still exist when the answer comes.
// Any button but 0 leaves the pause screen as it is.
void HUDObjUniquePause::OnModalRetry(void* context, int button)
{
    if (context && button == 0)
        static_cast<HUDObjUniquePause*>(context)->Leave(ACTION_RETRY);
}

void HUDObjUniquePause::OnModalQuit(void* context, int button)
{
    if (context && button == 0)
        static_cast<HUDObjUniquePause*>(context)->Leave(ACTION_QUIT);
}

void HUDObjUniquePause::OnUpdate(float dt)
{
    GlobalUIUniqueInfoBase::OnUpdate(dt);
    // An action already chosen blocks Back, which would otherwise replace a retry or quit with a
    // resume.
    if (m_uPendingAction != ACTION_NONE || m_fAlpha != m_fTargetAlpha || !GetBackPressed())
        return;
    if (HasSelectedScreen())
    {
        PlayBackSound();
        CloseSelectedScreen();
        return;
    }
    Leave(ACTION_RESUME);
}

void HUDObjUniquePause::OnEnabledChanged()
{
    GlobalUIUniqueInfoBase::OnEnabledChanged();
    // The screen acts only once it has fully gone.
    HUDLink* world = HUDLink::GetWorld();
    if (!GetIsEnabled() && world)
    {
        // Becoming disabled with no action recorded calls nothing, so hiding the screen from
        // elsewhere does not resume the race.
        if (m_uPendingAction == ACTION_RETRY)
            world->FailRetry();
        else if (m_uPendingAction == ACTION_QUIT)
            world->FailQuit();
        else if (m_uPendingAction == ACTION_RESUME)
            world->Resume(k_RESUME_DELAY);
    }
    // Cleared on enabling as well as on disabling, so an action runs once and a fresh appearance
    // starts without one.
    m_uPendingAction = ACTION_NONE;
}
