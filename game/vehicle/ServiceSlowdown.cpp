/*
 * Pushes against the car's velocity after a physics step, with a force that grows with the square
 * of speed. Two factors from 0 to 1 scale it: how far the car is between the inner and outer
 * margins, and how long it has been out there. Failing the wheel or distance test clears that
 * time, so the next excursion builds up from zero.
 */
#include "game/vehicle/ServiceSlowdown.h"

#include "engine/app/KeExposedVarsF32Variable.h"
#include "engine/vehicle/KeCar.h"
#include "game/vehicle/Vehicle.h"

namespace
{
// Two of the names end in a blank; they are the names the tuning files use.
#define KE_SLOWDOWN_F32(name, path, value, low, high, step) \
    KeExposedVarsF32Variable name("Game/Services/Slowdown/" path, value, low, high, step)
KE_SLOWDOWN_F32(s_arOffTrack, "AR Off Track", 125.0f, 0.0f, 1000.0f, 1.0f);
KE_SLOWDOWN_F32(s_arTimeForMax, "AR Time Off Track For Max", 0.3f, 0.0f, 10.0f, 0.01f);
KE_SLOWDOWN_F32(s_minMphExpert, "AR Min Speed Mph Expert", 60.0f, 0.0f, 150.0f, 1.0f);
KE_SLOWDOWN_F32(s_minMphHard, "AR Min Speed Mph Hard", 50.0f, 0.0f, 150.0f, 1.0f);
KE_SLOWDOWN_F32(s_minMphMedium, "AR Min Speed Mph Medium ", 40.0f, 0.0f, 150.0f, 1.0f);
KE_SLOWDOWN_F32(s_minMphEasy, "AR Min Speed Mph Easy ", 25.0f, 0.0f, 150.0f, 1.0f);
KE_SLOWDOWN_F32(s_wheelsToStart, "Wheel Off Track To Start", 0.7f, 0.0f, 1.0f, 0.01f);
#undef KE_SLOWDOWN_F32

const float k_MS_TO_MPH = 2.2367573f;
}  // namespace

ServiceSlowdown::ServiceSlowdown(Vehicle& vehicle, KeCar& car)
    : m_pVehicle(&vehicle), m_pCar(&car), m_fOffTrackTime(0.0f), m_uDifficulty(3), m_fInner(-1.0f), m_fOuter(-1.0f)
{
}

void ServiceSlowdown::Reset()
{
    m_fOffTrackTime = 0.0f;
    m_uDifficulty = 3;
}

void ServiceSlowdown::SetStageMargins(float borderWidth, float runoff)
{
    // Written as a negated test so that a not-a-number width switches the service off too.
    if (!(borderWidth >= 0.0f))
    {
        m_fInner = m_fOuter = -1.0f;
        return;
    }
    // A border of 2 m and a run-off of 10 m give 3.5 and 13.5; a car 8.5 m out then gets half the
    // force.
    m_fInner = k_MARGIN + borderWidth;
    m_fOuter = m_fInner + (runoff > 0.0f ? runoff : 0.0f);
}

float ServiceSlowdown::GetMinSpeedMph(unsigned int difficulty)
{
    switch (difficulty)
    {
    case 0:
        return s_minMphEasy.m_value;
    case 1:
        return s_minMphMedium.m_value;
    case 2:
        return s_minMphHard.m_value;
    default:
        return s_minMphExpert.m_value;
    }
}

void ServiceSlowdown::OnPostIntegrate(float dt)
{
    if (m_fInner < 0.0f || !m_pVehicle->GetTracker().m_pResource)
        return;
    unsigned int onTerrain = 0;
    for (const KeCarWheel& wheel : m_pCar->m_wheels)
        onTerrain += (wheel.m_contactFlags & k_TERRAIN_FLAG) ? 1u : 0u;
    // Wheels count in quarters: against the default 0.7, three (0.75) pass and two (0.5) do not.
    if (float(onTerrain) * 0.25f < s_wheelsToStart.m_value)
    {
        m_fOffTrackTime = 0.0f;
        return;
    }
    const float e = m_pVehicle->GetTracker().m_fOutsideDistance;
    float scale = 0.0f;
    // Without a run-off both margins are equal; the second test then skips the division by zero
    // and the scale jumps from 0 to 1.
    if (e > m_fOuter)
        scale = 1.0f;
    else if (e > m_fInner && m_fOuter > m_fInner)
        scale = (e - m_fInner) / (m_fOuter - m_fInner);
    if (!(scale > 0.0f))
    {
        m_fOffTrackTime = 0.0f;
        return;
    }
    if (m_uDifficulty > 3)
        m_uDifficulty = 3;
    const KeVector4 velocity = m_pCar->m_velocity.m_linear.Xyz0();
    const float speed = velocity.Length3();
    // With a minimum of 0 or more, passing this also means speed is above zero, which the division
    // by speed below relies on.
    if (speed * k_MS_TO_MPH > GetMinSpeedMph(m_uDifficulty))
    {
        const float forMax = s_arTimeForMax.m_value;
        float t = 0.0f;
        if (m_fOffTrackTime > forMax)
            t = 1.0f;
        else if (m_fOffTrackTime > 0.0f && forMax > 0.0f)
            t = m_fOffTrackTime / forMax;
        const float force = -1.2f * speed * speed * s_arOffTrack.m_value * t * scale;
        m_pCar->AddWorldForce(velocity * (force / speed));
    }
    // Added after use, so the first step applies no force. It also runs below the minimum speed: a
    // car that speeds up out there can meet the full force at once.
    m_fOffTrackTime += dt;
}
