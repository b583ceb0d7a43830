/*
 * Holds the current gear as this node's ratio, inertia and coupling, and changes it either at once
 * through SetGear or over a timed clutch cycle. During the cycle m_shiftClutch rises to 1, the
 * gear is swapped at the midpoint, and the value falls back to 0; the driveline reads it to open
 * the real clutch. A non-zero m_shiftTimer marks a shift in progress and blocks new requests and
 * automatic choices.
 */
#include "engine/vehicle/KeCarGearbox.h"

#include <algorithm>

#include "engine/physics/KePhysicsTimeStep.h"

void KeCarGearbox::OnCreate(const KeCarGearboxSetup* setup, KeCarDrivelineComponent* driveDifferential, float maxRpm)
{
    m_pSetup = setup;
    m_maxRpm = maxRpm;
    SetChild(0, driveDifferential);
}

float KeCarGearbox::GetGearRatio(int gear) const
{
    if (!m_pSetup || gear < 0 || gear >= (int)KeCarGearboxSetup::k_MAX_GEARS) return 0.0f;
    return m_pSetup->m_ratios[gear];
}

void KeCarGearbox::SetGear(int gear)
{
    if (gear == m_gear || !m_pSetup) return;
    // A gear outside the table would index past it; it counts as neutral.
    if (gear >= (int)KeCarGearboxSetup::k_MAX_GEARS || gear < -1) gear = -1;
    m_gear = gear;
    if (gear != -1)
    {
        m_ratio = m_pSetup->m_ratios[gear];
        m_inverseRatio = SafeInverse(m_ratio);
        m_inertia = m_pSetup->m_inertias[gear];
        m_inverseInertia = SafeInverse(m_inertia);
        m_coupling = 1.0f;
    }
    else
    {
        // Neutral cuts the link through the coupling, not the ratio, which stays at 1 so that
        // speeds still pass through. The tiny inertia keeps its inverse finite.
        m_ratio = m_inverseRatio = 1.0f;
        m_inertia = 1e-9f;
        m_inverseInertia = 1e9f;
        m_coupling = 0.0f;
    }
}

void KeCarGearbox::ChangeGearToAutoClutch(int gear, float halfTime)
{
    // A positive halfTime overrides the setup; the default of 0.05 s makes a shift last 0.1 s. If
    // both are zero the gear changes immediately.
    const float h = halfTime > 0.0f ? halfTime : (m_pSetup ? m_pSetup->m_clutchTimer : 0.0f);
    if (gear == m_gear || m_shiftTimer != 0.0f) return;
    m_shiftHalfTime = h;
    m_shiftTimer = 2.0f * h;
    if (m_shiftTimer <= 0.0f)
    {
        SetGear(gear);
        m_shiftTimer = 0.0f;
    }
    else
        m_pendingGear = gear;
}

void KeCarGearbox::ChangeGearAutoClutch(int direction)
{
    // Index order is not lever order: the lever runs reverse 0, neutral -1, first 1, then upwards.
    // At either end g stays the same and the request is dropped.
    int g = m_gear;
    if (direction < 0)
    {
        if (g == 1) g = -1;
        else if (g == -1) g = 0;
        else if (g >= 2) g = g - 1;
    }
    else
    {
        if (g == 0) g = -1;
        else if (g == -1) g = 1;
        else if (g >= 1 && g < (int)GetNumGears()) g = g + 1;
    }
    ChangeGearToAutoClutch(g, 0.0f);
}

unsigned int KeCarGearbox::GetNumGears() const
{
    return m_pSetup ? m_pSetup->m_numGears : 0u;
}

float KeCarGearbox::GetRotVelAtGear(unsigned int gear, float rpm) const
{
    const float ratio = GetGearRatio((int)gear);
    if (gear > 7 || ratio == 0.0f) return 0.0f;
    return rpm / (ratio * 9.549296f);
}

int KeCarGearbox::GetBestGear(float rotationVelocity) const
{
    if (rotationVelocity < 0.0f) return 0;
    const unsigned int n = std::min(GetNumGears(), KeCarGearboxSetup::k_MAX_GEARS - 1);
    for (unsigned int g = 1; g <= n; ++g)
    {
        const float ratio = GetGearRatio((int)g);
        // Picks the lowest gear that stays under the rev limit. At 18500 rpm first reaches 704
        // rad/s and second 861, so 800 rad/s gives second.
        if (ratio != 0.0f && m_maxRpm / (ratio * 9.549296f) > rotationVelocity) return (int)g;
    }
    return (int)n;
}

void KeCarGearbox::UpdateSetup()
{
    KeCarDrivelineComponent::UpdateSetup();
    // Setting the gear to 0 first stops SetGear(1) from returning early, so the ratio and inertia
    // are read again from the setup.
    m_gear = 0;
    m_targetGear = 100;
    SetGear(1);
}

void KeCarGearbox::Reset()
{
    KeCarDrivelineComponent::Reset();
    m_gear = 0;
    m_targetGear = 100;
    SetGear(1);
    m_shiftClutch = 0.0f;
    m_shiftTimer = 0.0f;
    m_pendingGear = 0;
    m_autoShiftAllowed = 0;
    m_timeSinceShift = 999.0f;
}

void KeCarGearbox::Integrate(const KePhysicsTimeStep& step)
{
    KeCarDrivelineComponent::Integrate(step);
    UpdateAutomaticGears();
    UpdateAutoClutchShift(step.m_step);
}

void KeCarGearbox::UpdateAutomaticGears()
{
    if (!m_autoShiftAllowed || m_shiftTimer != 0.0f || m_gear < 1 || !m_pSetup) return;
    // Being above the target overrides the rpm limits and goes straight to it, even across several
    // gears.
    if (m_gear > m_targetGear)
    {
        ChangeGearToAutoClutch(m_targetGear, 0.0f);
        return;
    }
    const float rpm = m_rotationVelocity * 9.549296f;
    const float engineRpm = rpm * m_ratio;
    if (engineRpm > m_pSetup->m_shiftUpRatio * m_maxRpm)
    {
        if (m_gear < m_targetGear) ChangeGearAutoClutch(1);
    }
    else if (m_gear >= 2 && m_gear - 1 <= m_targetGear)
    {
        // Judges the rpm the lower gear would give. With the defaults first is taken below 10595
        // rpm in second, while an upshift at 16650 lands near 13623, so the two do not alternate.
        if (rpm * GetGearRatio(m_gear - 1) < m_pSetup->m_shiftDownRatio * m_maxRpm)
            ChangeGearToAutoClutch(m_gear - 1, 0.0f);
    }
}

void KeCarGearbox::UpdateAutoClutchShift(float dt)
{
    if (m_shiftTimer == 0.0f)
    {
        m_timeSinceShift += dt;
        return;
    }
    const float before = m_shiftTimer;
    m_shiftTimer -= dt;
    const float h = m_shiftHalfTime;
    // For h = 0.05 the value is 0.5 with 0.075 s left, 1 at 0.05 and 0.5 again at 0.025. h is
    // above zero here, because a shift without length never starts the timer.
    float c = m_shiftTimer > h ? 1.0f - (m_shiftTimer - h) / h : m_shiftTimer / h;
    m_shiftClutch = std::min(std::max(c, 0.0f), 1.0f);
    // Comparing the timer before and after finds the midpoint exactly once, even when a long step
    // jumps over it.
    if (before > h && m_shiftTimer <= h) SetGear(m_pendingGear);
    if (m_shiftTimer <= 0.0f)
    {
        m_shiftTimer = 0.0f;
        m_pendingGear = 0;
        m_shiftClutch = 0.0f;
    }
    m_timeSinceShift = 0.0f;
}
