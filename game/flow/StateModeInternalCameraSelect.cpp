#include "game/flow/StateModeInternalCameraSelect.h"

#include "game/flow/StateModeInternalCountdown.h"
#include "game/flow/World.h"

void StateModeInternalCameraSelect::OnEnter()
{
    if (!g_pWorld)
        return;
    g_pWorld->m_uPauseAllowed = 0;
    g_pWorld->m_hud.m_cameraSelect.OnReset();
    g_pWorld->m_hud.SetMode(HUD::MODE_CAMERA_SELECT);
}

void StateModeInternalCameraSelect::OnUpdate()
{
    if (!g_pWorld || !g_pWorld->m_hud.m_cameraSelect.m_uChosen)
        return;
    StateModeBase* mode = m_pMode;
    if (StateModeInternalCountdown* countdown = static_cast<StateModeInternalCountdown*>(GotoState(18)))
        countdown->m_pMode = mode;
}
