/*
 * Polls the subject's crash timer each frame and hands the same car to the respot state when the
 * wait is over.
 */
#include "game/flow/StateModeInternalCrash.h"

#include "game/flow/StateModeInternalRespot.h"
#include "game/flow/World.h"
#include "game/vehicle/ServiceCrash.h"

void StateModeInternalCrash::OnEnter()
{
    if (g_pWorld)
        g_pWorld->m_hud.SetMode(HUD::MODE_NOTHING);
}

void StateModeInternalCrash::OnUpdate()
{
    const ServiceCrash* crash = m_pSubject ? m_pSubject->GetServiceCrash() : nullptr;
    const float t = crash ? crash->m_fCrashTimer : 0.0f;
    // A missing car or crash service reads as 0 and so ends the wait at once.
    if (t > 0.0f && t <= k_CRASH_SECONDS)
        return;
    Vehicle* car = m_pSubject;
    if (StateModeInternalRespot* respot = static_cast<StateModeInternalRespot*>(GotoState(23)))
        respot->m_pCar = car;
}
