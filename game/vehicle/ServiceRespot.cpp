/*
 * Turns the car's tracker state into respot requests. Check first runs down a delayed change of
 * the active state and returns early while the service is off or has no spline. Otherwise it
 * clears the request flag, lets the separate tests and the forced flag raise it, and calls the car
 * once at the end however many of them fired. The timers carry over between updates.
 */
#include "game/vehicle/ServiceRespot.h"

#include "engine/ai/KeAITrackSplineResource.h"
#include "engine/app/KeExposedVarsBoolVariable.h"
#include "engine/app/KeExposedVarsF32Variable.h"
#include "game/vehicle/ServiceWrongWay.h"
#include "game/vehicle/Vehicle.h"

namespace
{
// Read at each use, so an edit takes effect at once.
#define KE_RESPOT_F32(name, path, value) \
    KeExposedVarsF32Variable name("Game/Services/Respot/" path, value, 1.0f, 100.0f, 1.0f)
KE_RESPOT_F32(s_wrongWayDistance, "Wrong Way Distance", 20.0f);            // m driven back the wrong way
KE_RESPOT_F32(s_offTrackDistance, "Off Track Distance", 20.0f);            // m beyond the edge: at once
KE_RESPOT_F32(s_offTrackDistanceToStartTimer, "Off Track Distance To Start Timer", 2.0f);  // m: timers run
KE_RESPOT_F32(s_offTrackTotalTimer, "Off Track Total Timer", 5.0f);        // s off the road below 30 mph
KE_RESPOT_F32(s_inAirTimer, "In Air Timer", 3.0f);                         // s with fewer than two wheels down
KE_RESPOT_F32(s_offTrackResetTime, "Off Track Reset Time", 2.0f);          // s off the road in one segment
#undef KE_RESPOT_F32
KeExposedVarsF32Variable s_respotSpeed("Game/Services/Respot/Respot Speed", 20.0f, 0.0f, 100.0f, 1.0f);
KeExposedVarsBoolVariable s_disabled("Game/Services/Respot/Disable Respot Service", false);

const float k_SLOW_MPH = 30.0f;
}

ServiceRespot::ServiceRespot(Vehicle& vehicle)
    : m_bRespotRequested(0), m_bRespotActive(1), m_bForceRespot(0), m_bChecksEnabled(1), m_fOffTrackTimer(0.0f),
      m_uOffTrackSegment(0), m_fActivateDelay(0.0f), m_bPendingActive(1), m_fSlowOffTrackTimer(0.0f),
      m_fInAirTimer(0.0f), m_fMinDistance(-1.0f), m_vehicle(vehicle)
{
}

// Drops the time gathered so far and a waiting forced request; the active state, its delay and the
// start limit are kept.
void ServiceRespot::Reset()
{
    m_bRespotRequested = 0;
    m_bForceRespot = 0;
    m_fOffTrackTimer = 0.0f;
    m_uOffTrackSegment = 0;
    m_fSlowOffTrackTimer = 0.0f;
    m_fInAirTimer = 0.0f;
}

// Also cancels a delayed change, so the service stays off until SetRespotActive turns it on.
void ServiceRespot::Restart()
{
    m_bRespotActive = 0;
    m_fActivateDelay = 0.0f;
    m_bPendingActive = 0;
}

void ServiceRespot::SetRespotActive(unsigned int active, float delay)
{
    // A delay leaves the current state in force: SetRespotActive(1, 2.0) on an idle service keeps
    // it idle for two more seconds of Check. Without a delay an earlier countdown is wiped, as it
    // would overwrite this state later.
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
    if (e > s_offTrackDistance.m_value)
    {
        m_bRespotRequested = 1;
    }
    else if (e > s_offTrackDistanceToStartTimer.m_value)
    {
        // Only a car that stays in one segment is stuck: one that keeps
        // moving on along the road off its edge is left to find its way back.
        if (tracker.m_uCurrSegment != m_uOffTrackSegment)
            m_fOffTrackTimer = 0.0f;
        m_uOffTrackSegment = tracker.m_uCurrSegment;
        m_fOffTrackTimer += dt;
        if (m_fOffTrackTimer >= s_offTrackResetTime.m_value)
        {
            m_bRespotRequested = 1;
            m_fOffTrackTimer = 0.0f;
        }
    }
    // Catches what the segment timer lets go: a car creeping from one segment to the next below 30
    // mph (about 13.4 m/s) keeps gathering time here.
    if (e > s_offTrackDistanceToStartTimer.m_value && m_vehicle.GetSpeed() * 2.2367573f < k_SLOW_MPH)
    {
        m_fSlowOffTrackTimer += dt;
        if (m_fSlowOffTrackTimer > s_offTrackTotalTimer.m_value)
            m_bRespotRequested = 1;
    }
    // The slow time must be unbroken: one update near the road or at 30 mph clears it, and so does
    // a request from another test.
    if (!(e > s_offTrackDistanceToStartTimer.m_value && m_vehicle.GetSpeed() * 2.2367573f < k_SLOW_MPH) ||
        m_bRespotRequested)
        m_fSlowOffTrackTimer = 0.0f;
    if (m_vehicle.GetNumWheelsOnGround() < 2)
    {
        m_fInAirTimer += dt;
        if (m_fInAirTimer > s_inAirTimer.m_value)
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

unsigned int ServiceRespot::Check(float dt)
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
    // Without a stage there is nothing to be put back on.
    if (!m_bRespotActive || s_disabled.m_value || m_vehicle.GetFreeRun() || !m_vehicle.GetTracker().m_pResource)
        return 0;
    m_bRespotRequested = 0;
    const KeAITrackSplineTracker& tracker = m_vehicle.GetTracker();
    if (m_bChecksEnabled)
    {
        const ServiceWrongWay* wrongWay =
            static_cast<const ServiceWrongWay*>(m_vehicle.GetService(Vehicle::SERVICE_WRONG_WAY));
        // The distance falls while driving back: a start at 500 m and a car now at 479 m give 21,
        // over the default 20.
        if (wrongWay && wrongWay->m_fWrongWayTime != 0.0f &&
            wrongWay->m_fWrongWayStartDistance - tracker.m_fDistanceAlong > s_wrongWayDistance.m_value)
            m_bRespotRequested = 1;
        UpdateOffTrack(dt);
        const bool circuit = tracker.m_pResource && tracker.m_pResource->m_bClosed;
        if (!circuit && m_fMinDistance >= 0.0f && tracker.m_fDistanceAlong < m_fMinDistance)
            m_bRespotRequested = 1;
    }
    // Read outside the checks, so it works with m_bChecksEnabled at 0. Raised while the service is
    // inactive, it waits, because the return above comes before it is cleared.
    if (m_bForceRespot)
    {
        m_bForceRespot = 0;
        m_bRespotRequested = 1;
    }
    if (!m_bRespotRequested)
        return 0;
    m_vehicle.RequestRespot(s_respotSpeed.m_value, 0.0f);
    return 1;
}
