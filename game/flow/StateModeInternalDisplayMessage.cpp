/*
 * Opens the modal screen with this state's three ids, then polls its message count and passes the
 * mode pointer on to the countdown.
 */
#include "game/flow/StateModeInternalDisplayMessage.h"

#include "game/hud/GlobalUIModalScreen.h"
#include "game/flow/StateModeInternalCountdown.h"
#include "game/hud/GlobalUI.h"

void StateModeInternalDisplayMessage::OnEnter()
{
    if (GlobalUIModalScreen* modal = g_pGlobalUI ? g_pGlobalUI->GetModal() : nullptr)
        modal->Show(m_uTitleId, m_uTextId, GlobalUIModalScreen::TYPE_TIP, 0.0f, nullptr, nullptr, m_uIconId);
}

void StateModeInternalDisplayMessage::OnUpdate()
{
    // Without a global UI or modal screen there is nothing to dismiss, so the countdown follows
    // directly.
    if (g_pGlobalUI && g_pGlobalUI->GetModal() && g_pGlobalUI->GetModal()->GetCount() > 0)
        return;
    StateModeBase* mode = m_pMode;
    if (StateModeInternalCountdown* countdown = static_cast<StateModeInternalCountdown*>(GotoState(18)))
        countdown->m_pMode = mode;
}
