#include "game/flow/StateModeInternalDisplayMessage.h"

#include "game/flow/StateModeInternalCountdown.h"
#include "game/hud/GlobalUI.h"

namespace
{
const unsigned int k_MODAL_TYPE_MESSAGE = 6;
}  // namespace

void StateModeInternalDisplayMessage::OnEnter()
{
    if (g_pGlobalUI)
        g_pGlobalUI->m_pModal->Show(m_uTitleId, m_uTextId, k_MODAL_TYPE_MESSAGE, 0.0f, nullptr, nullptr, m_uIconId);
}

void StateModeInternalDisplayMessage::OnUpdate()
{
    if (g_pGlobalUI && g_pGlobalUI->m_pModal->GetNumQueued() > 0)
        return;
    StateModeBase* mode = m_pMode;
    if (StateModeInternalCountdown* countdown = static_cast<StateModeInternalCountdown*>(GotoState(18)))
        countdown->m_pMode = mode;
}
