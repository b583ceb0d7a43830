#include "game/vehicle/ServiceRespot.h"

#include "engine/ai/KeAITrackSplineResource.h"
#include "game/vehicle/Vehicle.h"

float ServiceRespot::ms_fOffTrackDistance = 20.0f;
float ServiceRespot::ms_fOffTrackDistanceToStartTimer = 2.0f;
float ServiceRespot::ms_fOffTrackTotalTimer = 5.0f;
float ServiceRespot::ms_fInAirTimer = 3.0f;
float ServiceRespot::ms_fOffTrackResetTime = 2.0f;
float ServiceRespot::ms_fRespotSpeedMph = 20.0f;
bool ServiceRespot::ms_bDisabled = false;

namespace
{
const float k_SLOW_MPH = 30.0f;
}

ServiceRespot::ServiceRespot(Vehicle& vehicle)
    : m_bRespotRequested(0), m_bRespotActive(1), m_bForceRespot(0), m_bChecksEnabled(1), m_fOffTrackTimer(0.0f),
      m_uOffTrackSegment(0), m_fActivateDelay(0.0f), m_bPendingActive(1), m_fSlowOffTrackTimer(0.0f),
      m_fInAirTimer(0.0f), m_fMinDistance(-1.0f), m_vehicle(vehicle)
{
}

void ServiceRespot::Reset()
{
    m_bRespotRequested = 0;
    m_bForceRespot = 0;
    m_fOffTrackTimer = 0.0f;
    m_uOffTrackSegment = 0;
    m_fSlowOffTrackTimer = 0.0f;
    m_fInAirTimer = 0.0f;
}

void ServiceRespot::Restart()
{
    m_bRespotActive = 0;
    m_fActivateDelay = 0.0f;
    m_bPendingActive = 0;
}

void ServiceRespot::SetRespotActive(unsigned int active, float delay)
{
    if (delay > 0.0f)
    {
        m_fActivateDelay = delay;
    }
    else
    {
        m_fActivateDelay = 0.0f;
        m_bRespotActive = active;
    }
    m_bPendingActive = active;
}

void ServiceRespot::UpdateOffTrack(float dt)
{
    const KeAITrackSplineTracker& tracker = m_vehicle.GetTracker();
    const float e = tracker.m_fOutsideDistance;
    if (e > ms_fOffTrackDistance)
    {
        m_bRespotRequested = 1;
    }
    else if (e > ms_fOffTrackDistanceToStartTimer)
    {
        // Only a car that stays in one segment is stuck: one that keeps
        // moving on along the road off its edge is left to find its way back.
        if (tracker.m_uCurrSegment != m_uOffTrackSegment)
            m_fOffTrackTimer = 0.0f;
        m_uOffTrackSegment = tracker.m_uCurrSegment;
        m_fOffTrackTimer += dt;
        if (m_fOffTrackTimer >= ms_fOffTrackResetTime)
        {
            m_bRespotRequested = 1;
            m_fOffTrackTimer = 0.0f;
        }
    }
    if (e > ms_fOffTrackDistanceToStartTimer && m_vehicle.GetSpeed() * 2.2367573f < k_SLOW_MPH)
    {
        m_fSlowOffTrackTimer += dt;
        if (m_fSlowOffTrackTimer > ms_fOffTrackTotalTimer)
            m_bRespotRequested = 1;
    }
    if (!(e > ms_fOffTrackDistanceToStartTimer && m_vehicle.GetSpeed() * 2.2367573f < k_SLOW_MPH) ||
        m_bRespotRequested)
        m_fSlowOffTrackTimer = 0.0f;
    if (m_vehicle.GetNumWheelsOnGround() < 2)
    {
        m_fInAirTimer += dt;
        if (m_fInAirTimer > ms_fInAirTimer)
        {
            m_bRespotRequested = 1;
            m_fInAirTimer = 0.0f;
        }
    }
    else
    {
        m_fInAirTimer = 0.0f;
    }
}

unsigned int ServiceRespot::Update(float dt)
{
    if (m_fActivateDelay > 0.0f)
    {
        m_fActivateDelay -= dt;
        if (m_fActivateDelay <= 0.0f)
        {
            m_fActivateDelay = 0.0f;
            m_bRespotActive = m_bPendingActive;
        }
    }
    if (!m_bRespotActive || ms_bDisabled)
        return 0;
    m_bRespotRequested = 0;
    const KeAITrackSplineTracker& tracker = m_vehicle.GetTracker();
    if (m_bChecksEnabled)
    {
        UpdateOffTrack(dt);
        const bool circuit = tracker.m_pResource && tracker.m_pResource->m_bClosed;
        if (!circuit && m_fMinDistance >= 0.0f && tracker.m_fDistanceAlong < m_fMinDistance)
            m_bRespotRequested = 1;
    }
    if (m_bForceRespot)
    {
        m_bForceRespot = 0;
        m_bRespotRequested = 1;
    }
    if (!m_bRespotRequested)
        return 0;
    m_vehicle.RequestRespot(ms_fRespotSpeedMph, 0.0f);
    return 1;
}
