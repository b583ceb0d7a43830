#include "game/vehicle/ServiceStats.h"

#include "engine/ai/KeAITrackSplineResource.h"
#include "engine/ai/KeAITrackSplineTracker.h"
#include "engine/app/KeExposedVarsBoolVariable.h"
#include "game/vehicle/VehicleDebugText.h"

#include <cmath>

namespace
{
KeExposedVarsBoolVariable s_renderDebug("Game/Services/Stats/Render Debug", false);

const char* TrueFalse(unsigned int flag)
{
    return flag ? "True" : "False";
}
// x brought into [0, length). A spline of zero (or not-a-number) length has
// nothing to wrap into: x is returned as it is rather than looping for ever,
// and far-off values take one fmod, not a loop per lap. length itself wraps to
// 0: a car standing exactly on the line a lap on would otherwise read as a
// lap behind and be counted over the line again on its next step.
float Wrap(float x, float length)
{
    if (!(length > 0.0f) || !std::isfinite(x))
        return x;
    if (x >= length || x < 0.0f)
    {
        x = std::fmod(x, length);
        if (x < 0.0f)
            x += length;
    }
    return x;
}
}  // namespace

ServiceStats::ServiceStats(const KeAITrackSplineTracker* tracker)
    : m_fDistanceTravelled(0.0f), m_fFinishLineDistance(-1.0f), m_bIsPositionGoal(0), m_uNumLaps(1),
      m_pTracker(tracker)
{
    Restart();
}

void ServiceStats::Restart()
{
    m_bStatsActive = 0;
    m_uFinishState = 0;
    for (unsigned int& broken : m_bCleanRunBroken)
        broken = 0;
    m_fTimeAmend = 0.0f;
    m_fTimer = 0.0f;
    m_fTimeSinceReset = 0.0f;
    m_fDistanceAlongTrack = 0.0f;
    m_uNumCheckpoints = 0;
    for (unsigned int i = 0; i < k_MAX_CHECKPOINTS; ++i)
    {
        m_fSplitTimes[i] = -1.0f;
        m_fCpDists[i] = -1.0f;
        m_fLastLapSplitTimes[i] = -1.0f;
    }
    m_uPosition = 1;
    m_uGoalPosition = 1;
    m_fGoalTime = 0.0f;
    m_uLap = 0;
    m_uMaxLap = 1;
    m_fLastLapTime = 0.0f;
    m_fLapStartTimeAmend = 0.0f;
    m_fLapTime = 0.0f;
    m_fBestLapTime = 3.4028235e37f;
    m_bCrossedFinishLine = 0;
}

void ServiceStats::Reset()
{
    m_fTimeSinceReset = 0.0f;
    UpdateDistanceAlongTrack(1);
}

unsigned int ServiceStats::IsCircuit() const
{
    return m_pTracker && m_pTracker->m_pResource && m_pTracker->m_pResource->m_bClosed ? 1u : 0u;
}

float ServiceStats::SplineLength() const
{
    return m_pTracker && m_pTracker->m_pResource ? m_pTracker->m_pResource->GetTotalLength() : 0.0f;
}

void ServiceStats::AmendTime(float seconds)
{
    if (!IsCircuit() && !m_bIsPositionGoal)
        m_fTimeAmend += seconds;
}

unsigned int ServiceStats::GetWillCompleteStage() const
{
    if (m_uFinishState == 1)
        return 0;
    if (m_bIsPositionGoal)
        return m_uPosition <= m_uGoalPosition ? 1u : 0u;
    return m_fTimer + m_fTimeAmend <= m_fGoalTime ? 1u : 0u;
}

void ServiceStats::AddCheckpoint(float distance)
{
    if (m_uNumCheckpoints >= k_MAX_CHECKPOINTS)
        return;
    m_fCpDists[m_uNumCheckpoints] = distance;
    m_fSplitTimes[m_uNumCheckpoints] = -1.0f;
    m_fLastLapSplitTimes[m_uNumCheckpoints] = -1.0f;
    ++m_uNumCheckpoints;
}

void ServiceStats::UpdateDistanceAlongTrack(unsigned int detectCrossing)
{
    if (!m_pTracker || !m_pTracker->m_pResource)
    {
        m_fDistanceAlongTrack = 0.0f;
        return;
    }
    const float length = SplineLength();
    const float previous = m_fDistanceAlongTrack;
    const float d = m_pTracker->m_fDistanceAlong;
    const unsigned int wasCrossed = m_bCrossedFinishLine;
    if (!IsCircuit())
    {
        m_fDistanceAlongTrack = d;
        if (detectCrossing && m_bStatsActive)
            m_bCrossedFinishLine = m_fFinishLineDistance >= 0.0f && previous < m_fFinishLineDistance &&
                                           d >= m_fFinishLineDistance
                                       ? 1u
                                       : 0u;
    }
    else
    {
        const float fromLine = Wrap(d - m_fFinishLineDistance, length);
        m_fDistanceAlongTrack = fromLine + length * (float(m_uLap) - 1.0f);
        if (detectCrossing)
        {
            m_bCrossedFinishLine = 0;
            const float p = Wrap(previous, length);
            // Forward over the line the distance from it drops by most of a lap.
            if (fromLine - p < 0.0f && std::fabs(fromLine - p) > length * 0.5f)
            {
                ++m_uLap;
                m_fDistanceAlongTrack += length;
                if (m_uLap > m_uMaxLap && m_bStatsActive)
                {
                    m_uMaxLap = m_uLap;
                    m_bCrossedFinishLine = 1;
                }
            }
        }
    }
    if (!wasCrossed && m_bCrossedFinishLine)
    {
        m_fLastLapTime = (m_fTimeAmend - m_fLapStartTimeAmend) + m_fLapTime;
        m_fLapStartTimeAmend = m_fTimeAmend;
        if (m_fLapTime < m_fBestLapTime)
            m_fBestLapTime = m_fLapTime;
        if (IsCircuit())
        {
            m_fLapTime = 0.0f;
            for (unsigned int i = 0; i < k_MAX_CHECKPOINTS; ++i)
            {
                m_fLastLapSplitTimes[i] = m_fSplitTimes[i];
                m_fSplitTimes[i] = -1.0f;
            }
        }
    }
}

void ServiceStats::OnPostIntegrate(float dt, float speed)
{
    // Without a race order every car leads.
    if (m_uFinishState == 0)
        m_uPosition = 1;
    if (!m_bStatsActive || m_uFinishState != 0)
    {
        m_bCrossedFinishLine = 0;
        return;
    }
    m_fTimer += dt;
    m_fTimeSinceReset += dt;
    m_fLapTime += dt;
    m_fDistanceTravelled += speed * dt;
    UpdateDistanceAlongTrack(1);

    const float length = SplineLength();
    for (unsigned int i = 0; i < m_uNumCheckpoints; ++i)
    {
        float c = m_fCpDists[i];
        float a = m_fDistanceAlongTrack;
        if (IsCircuit())
        {
            c = Wrap(c + (length - m_fFinishLineDistance), length);
            a = m_uLap == 0 ? 0.0f : Wrap(a, length);
        }
        if (a >= c && m_fSplitTimes[i] == -1.0f)
            m_fSplitTimes[i] = m_fTimer;
    }
}

void ServiceStats::RenderDebug() const
{
    if (!s_renderDebug.m_value)
        return;
    VehicleDebugText::Line("-- Service Stats--");
    VehicleDebugText::Line("m_bStatsActive: %s", TrueFalse(m_bStatsActive));
    VehicleDebugText::Line("m_bIsPositionGoal: %s", TrueFalse(m_bIsPositionGoal));
    VehicleDebugText::Line("m_uFinishState: %d", int(m_uFinishState));
    VehicleDebugText::Line("m_fTimer: %.2f", double(m_fTimer));
    VehicleDebugText::Line("m_fTimeAmend: %.2f", double(m_fTimeAmend));
    VehicleDebugText::Line("m_fTimeSinceReset: %.2f", double(m_fTimeSinceReset));
    for (unsigned int i = 0; i < k_MAX_CHECKPOINTS; ++i)
    {
        VehicleDebugText::Line("m_fSplitTimes[%u]: %.2f", i, double(m_fSplitTimes[i]));
        VehicleDebugText::Line("m_fLastLapSplitTimes[%u]: %.2f", i, double(m_fLastLapSplitTimes[i]));
    }
    VehicleDebugText::Line("m_fDistanceTravelled: %.2f", double(m_fDistanceTravelled));
    VehicleDebugText::Line("m_fDistanceAlongTrack: %.2f", double(m_fDistanceAlongTrack));
    VehicleDebugText::Line("m_fFinishLineDistance: %.2f", double(m_fFinishLineDistance));
    VehicleDebugText::Line("m_uLap: %d", int(m_uLap));
    VehicleDebugText::Line("m_uMaxLap: %d", int(m_uMaxLap));
    VehicleDebugText::Line("m_uNumLaps: %d", int(m_uNumLaps));
    VehicleDebugText::Line("m_fLastLapTime: %.2f", double(m_fLastLapTime));
    VehicleDebugText::Line("m_fLapTime: %.2f", double(m_fLapTime));
    for (unsigned int i = 0; i < k_MAX_CHECKPOINTS; ++i)
        VehicleDebugText::Line("m_fCpDists[%u]: %.2f", i, double(m_fCpDists[i]));
    VehicleDebugText::Line("m_uNumCheckpoints: %d", int(m_uNumCheckpoints));
    VehicleDebugText::Line("m_fGoalTime: %.2f", double(m_fGoalTime));
}
