/*
 * Drives the start of a race from one falling number: the lights, the HUD count and the release of
 * the cars are all worked out from m_fCount. OnEnter primes the count, the HUD object, the camera
 * and the engines, and OnUpdate lowers the count by the scaled frame time. The two events, go and
 * pop, are found by comparing the count before and after a step.
 */
#include "game/flow/StateModeInternalCountdown.h"

#include "game/hud/HUDObjCountdown.h"

#include "engine/app/KeExposedVarsF32Variable.h"
#include "engine/physics/KePhysicsManager.h"
#include "engine/physics/KePhysicsWorld.h"
#include "game/flow/RaceReport.h"
#include "game/flow/StateModeBase.h"
#include "game/flow/World.h"
#include "game/vehicle/Vehicle.h"

#include <cmath>

namespace
{
KeExposedVarsF32Variable s_speedMul("Game/HUD/Countdown/Speed Mul", 1.5f, 1.0f, 2.0f, 0.01f, nullptr, nullptr);
}  // namespace

float StateModeInternalCountdown::GetSpeedMul()
{
    return s_speedMul.m_value;
}

unsigned int StateModeInternalCountdown::GetLightStep(float count)
{
    if (count < 0.0f)
        return 3;
    // Rounding up makes each light step last one whole unit: 2.3 becomes 3 and gives step 2, 0.4
    // becomes 1 and gives step 0, and the starting 5.2 becomes 6 and gives step 4.
    const float n = std::ceil(count);
    if (n == 0.0f)
        return 3;
    if (n == 1.0f)
        return 0;
    if (n == 2.0f)
        return 1;
    if (n == 3.0f)
        return 2;
    return 4;
}

void StateModeInternalCountdown::OnEnter()
{
    RaceReport::Print("countdown");
    m_fCount = k_START_COUNT;
    if (g_pWorld)
    {
        g_pWorld->m_uPauseAllowed = 1;
        if (HUDObjCountdown* countdown = g_pWorld->m_hud.GetCountdown())
        {
            countdown->m_active = 1;
            countdown->m_time = k_START_COUNT;
        }
        if (VehicleCamera* camera = g_pWorld->GetCamera())
            camera->BlendTo(VehicleCamera::TYPE_DEFAULT, 1.75f, 1);
        KeCoreArray<Vehicle*>& cars = g_pWorld->GetCars();
        for (unsigned int i = 0; i < cars.GetCount(); ++i)
            cars[i]->StartEngine();
        g_pWorld->m_hud.SetMode(HUD::MODE_RACING_COUNTDOWN);
        g_pWorld->SetStartLightSequence(4);
    }
    if (m_pMode)
        m_pMode->OnStartCountdown();
}

void StateModeInternalCountdown::OnUpdate()
{
    if (g_pWorld && g_pWorld->m_uPaused)
        return;
    const KePhysicsWorld* physics = g_pPhysicsManager ? g_pPhysicsManager->GetWorld() : nullptr;
    // A paused physics world holds the count as well, unless its step count is non-zero.
    if (physics && physics->m_uPaused && physics->m_uStepCount == 0)
        return;
    const float previous = m_fCount;
    // At the default 1.5 units a second, the 5.2 units down to zero take about 3.5 s.
    m_fCount = previous - m_fFrameTime * GetSpeedMul();
    if (g_pWorld)
    {
        if (HUDObjCountdown* countdown = g_pWorld->m_hud.GetCountdown())
            countdown->m_time = previous;
        g_pWorld->SetStartLightSequence(GetLightStep(m_fCount));
    }
    // Testing both sides of zero makes this fire on one frame only, since the next frame starts
    // with previous already negative.
    if (previous >= 0.0f && m_fCount < 0.0f)
    {
        if (m_pMode)
            m_pMode->OnGameGo();
        return;
    }
    if (previous >= -1.0f && m_fCount < -1.0f)
        ReturnState();
}

void StateModeInternalCountdown::OnExit()
{
    if (!g_pWorld)
        return;
    if (HUDObjCountdown* countdown = g_pWorld->m_hud.GetCountdown())
        countdown->OnReset();
    g_pWorld->SetStartLightSequence(3);
}
