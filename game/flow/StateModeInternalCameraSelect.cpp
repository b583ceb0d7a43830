/*
 * Keeps pausing off while the HUD's camera-select object is up, polls that object each frame, then
 * passes the mode pointer on to the countdown.
 */
#include "game/flow/StateModeInternalCameraSelect.h"

#include "game/hud/HUDObjCameraSelect.h"

#include "game/flow/StateModeInternalCountdown.h"
#include "game/flow/World.h"

void StateModeInternalCameraSelect::OnEnter()
{
    if (!g_pWorld)
        return;
    g_pWorld->m_uPauseAllowed = 0;
    if (HUDObjCameraSelect* select = g_pWorld->m_hud.GetCameraSelect())
        select->OnReset();
    g_pWorld->m_hud.SetMode(HUD::MODE_CAMERA_SELECT);
}

void StateModeInternalCameraSelect::OnUpdate()
{
    if (!g_pWorld || !g_pWorld->m_hud.GetCameraSelect() || !g_pWorld->m_hud.GetCameraSelect()->m_chosen)
        return;
    // Read before GotoState, so that no member of this state is needed after the switch.
    StateModeBase* mode = m_pMode;
    if (StateModeInternalCountdown* countdown = static_cast<StateModeInternalCountdown*>(GotoState(18)))
        countdown->m_pMode = mode;
}
