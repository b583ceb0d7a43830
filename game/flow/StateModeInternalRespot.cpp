/*
 * Uses the fade level as its clock: OnEnter starts the fade to black, and OnUpdate waits for full
 * black before it moves the car and pops. OnExit turns pausing back on and clears the fade again,
 * so leaving before black is reached does not keep the screen dark.
 */
#include "game/flow/StateModeInternalRespot.h"

#include "game/hud/GlobalUIFadeScreen.h"
#include "game/flow/World.h"
#include "game/hud/GlobalUI.h"
#include "game/vehicle/ServiceCoDriver.h"
#include "game/vehicle/Vehicle.h"
#include "game/vehicle/VehicleServiceSet.h"

namespace
{
void FadeTo(float target)
{
    if (GlobalUIFadeScreen* fade = g_pGlobalUI ? g_pGlobalUI->GetFade() : nullptr)
    {
        fade->m_fade.m_fTarget = target;
        fade->m_fade.m_fSpeed = StateModeInternalRespot::k_FADE_RATE;
        // A tiny step applies the new target and rate at once.
        fade->UpdateFade(1e-7f);
    }
}
}  // namespace

void StateModeInternalRespot::OnEnter()
{
    m_uHeldFrame = 0;
    if (g_pWorld)
        g_pWorld->m_uPauseAllowed = 0;
    FadeTo(1.0f);
}

void StateModeInternalRespot::OnUpdate()
{
    const GlobalUIFadeScreen* fade = g_pGlobalUI ? g_pGlobalUI->GetFade() : nullptr;
    // The exact comparison relies on the fade ending on its target value. Without a fade screen
    // the wait is skipped, but the held frame below still applies.
    if (fade && fade->m_fade.m_fCurrent != 1.0f)
        return;
    // One whole frame at black before the car moves, so the jump never shows.
    if (!m_uHeldFrame)
    {
        m_uHeldFrame = 1;
        return;
    }
    // The tiny step inside FadeTo leaves the screen practically black, so the car is still moved
    // out of sight later in this same frame.
    FadeTo(0.0f);
    if (g_pWorld)
    {
        g_pWorld->m_hud.Reset();
        g_pWorld->m_hud.SetMode(HUD::MODE_PREVIOUS);
    }
    if (m_pCar)
        m_pCar->ResetOnTrack(m_fSpeed, m_fDistanceOffset);
    ReturnState();
}

void StateModeInternalRespot::OnExit()
{
    if (g_pWorld)
        g_pWorld->m_uPauseAllowed = 1;
    ServiceCoDriver* coDriver = m_pCar && m_pCar->GetServices() ? m_pCar->GetServices()->GetCoDriver() : nullptr;
    if (coDriver)
        coDriver->PushMessage(ServiceCoDriver::GET_BACK_ON_IT);
    FadeTo(0.0f);
}
