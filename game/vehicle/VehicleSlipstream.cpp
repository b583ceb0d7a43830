/*
 * Scales the drag of a car that runs close behind another one. Each physics step walks the race
 * order from the leader down to this car, tests every car ahead for distance, sideways offset and
 * heading, and turns the nearest useful gap into a multiplier. That multiplier stays in
 * m_fCurrentMul between steps so that it can outlast the draft, and the step ends by writing the
 * blended result to the car's aerodynamics.
 */
#include "game/vehicle/VehicleSlipstream.h"

#include "engine/app/KeExposedVarsManager.h"
#include "engine/vehicle/KeCar.h"
#include "game/vehicle/Vehicle.h"

#include <algorithm>
#include <cmath>
#include <string>

VehicleSlipstream::VehicleSlipstream(Vehicle* vehicle, KeCar* car)
    : m_fCurrentMul(1.0f), m_fEffect(1.0f), m_fTimeSinceSlipstream(k_NEVER), m_fMultiplierAtMin(0.0f),
      m_fDistancePower(2.0f), m_fMaxDistance(30.0f), m_fMinDistance(3.5f), m_fSideWidth(2.5f),
      m_fMaxFwdAngleDegrees(25.0f), m_fAfterTimer(3.0f), m_pVehicle(vehicle), m_pCar(car), m_ppRaceOrder(nullptr),
      m_uRaceOrderCount(0)
{
    if (m_pCar)
        m_pCar->AddComponent(this);
}

VehicleSlipstream::~VehicleSlipstream()
{
    if (m_pCar)
        m_pCar->RemoveComponent(this);
}

// The callback and its context are ignored; remove is handed on to each variable.
void VehicleSlipstream::ExposeSetup(const char* prefix, unsigned int remove, void (*)(void*), void*)
{
    const std::string group = std::string(prefix ? prefix : "") + "/HighLevel/Slipstream";
    KeExposedVarsManager& m = *KeExposedVarsManager::GetInstance();
    const char* g = group.c_str();
    m.ExposeF32(g, "MultiplierAtMin", &m_fMultiplierAtMin, 0.0f, 1.0f, 0.01f, remove, nullptr, nullptr, nullptr);
    m.ExposeF32(g, "DistancePower", &m_fDistancePower, -5.0f, 5.0f, 0.01f, remove, nullptr, nullptr, nullptr);
    m.ExposeF32(g, "MaxDistance", &m_fMaxDistance, 0.0f, 50.0f, 0.1f, remove, nullptr, nullptr, nullptr);
    m.ExposeF32(g, "MinDistance", &m_fMinDistance, 0.0f, 50.0f, 0.1f, remove, nullptr, nullptr, nullptr);
    m.ExposeF32(g, "SideWidth", &m_fSideWidth, 0.0f, 50.0f, 0.1f, remove, nullptr, nullptr, nullptr);
    m.ExposeF32(g, "MaxFwdAngleDegrees", &m_fMaxFwdAngleDegrees, 0.0f, 90.0f, 0.1f, remove, nullptr, nullptr,
                nullptr);
    m.ExposeF32(g, "AfterTimer", &m_fAfterTimer, 0.0f, 10.0f, 0.25f, remove, nullptr, nullptr, nullptr);
}

void VehicleSlipstream::Reset()
{
    m_fCurrentMul = 1.0f;
    m_fEffect = 1.0f;
    m_fTimeSinceSlipstream = k_NEVER;
}

float VehicleSlipstream::MultiplierAtDistance(float distance) const
{
    // t runs 0..1 from the minimum to the maximum distance; s = t^e bends it
    // (e = |p|, at least 1), mirrored as 1 - (1 - t)^e for a negative power,
    // and the multiplier blends from m_fMultiplierAtMin (s = 0) to 1 (s = 1).
    float t = 0.0f;
    // When the maximum is not above the minimum, t is 0 up to the maximum and 1 beyond it, so the
    // division never meets a zero range.
    if (distance > m_fMaxDistance)
        t = 1.0f;
    else if (distance > m_fMinDistance && m_fMaxDistance > m_fMinDistance)
        t = (distance - m_fMinDistance) / (m_fMaxDistance - m_fMinDistance);
    const float p = m_fDistancePower;
    // Powers between -1 and 1 all give the straight line. With the defaults, 16.75 m gives t =
    // 13.25 / 26.5 = 0.5, s = 0.25 and a multiplier of 0.25; a power of -2 would give s = 0.75.
    const float e = std::max(std::fabs(p), 1.0f);
    const float s = p >= 0.0f ? std::pow(t, e) : 1.0f - std::pow(1.0f - t, e);
    return s + m_fMultiplierAtMin * (1.0f - s);
}

void VehicleSlipstream::UpdateVelocity(const KePhysicsTimeStep& step)
{
    if (!m_pCar)
        return;
    KeCarAerodynamics& aero = m_pCar->m_aerodynamics;
    if (!m_ppRaceOrder || !m_pVehicle)
    {
        aero.m_dragScale = 1.0f;
        return;
    }
    const KeMatrix4& self = m_pCar->m_frame;
    const float selfAlong = m_pVehicle->GetTracker().m_fDistanceAlong;
    const float cosMax = std::cos(m_fMaxFwdAngleDegrees * 3.14159265f / 180.0f);
    bool found = false;
    for (unsigned int i = 0; i < m_uRaceOrderCount; ++i)
    {
        const Vehicle* other = m_ppRaceOrder[i];
        if (other == m_pVehicle)
            break;   // only the cars ahead in the race order draft this one
        if (!other || !other->GetCar())
            continue;
        const KeMatrix4& them = other->GetCar()->m_frame;
        const float d = other->GetTracker().m_fDistanceAlong - selfAlong;
        const float side = std::fabs((them.r[3] - self.r[3]).Dot3(self.r[0]));
        // Written as a negated condition so that a NaN distance or offset skips the car instead of
        // passing.
        if (!(d < m_fMaxDistance && side < m_fSideWidth && them.r[2].Dot3(self.r[2]) > cosMax))
            continue;
        const float m = MultiplierAtDistance(d);
        // The first match replaces the value of the previous step; later ones can only lower it,
        // so the strongest tow of this step wins.
        m_fCurrentMul = found ? std::min(m_fCurrentMul, m) : m;
        found = true;
        m_fTimeSinceSlipstream = 0.0f;
    }
    if (m_fTimeSinceSlipstream != k_NEVER)
        m_fTimeSinceSlipstream += step.m_step;
    // k_NEVER is larger than the timer too, so a car that has not drafted yet also ends up at 1.
    if (m_fTimeSinceSlipstream > m_fAfterTimer)
        m_fCurrentMul = 1.0f;
    // The effect blends between no gain and the full gain: effect 0.5 with multiplier 0.25 gives 1
    // - 0.5 + 0.125 = 0.625.
    aero.m_dragScale = 1.0f - m_fEffect + m_fEffect * m_fCurrentMul;
}
