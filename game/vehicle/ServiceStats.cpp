/*
 * Keeps one car's race clock and turns its tracker's spline distance into race progress. Each
 * active step advances the timers, then updates the distance and laps, then stamps checkpoint
 * splits and copies those of the car behind, so later stages see this step's values. On a circuit,
 * distances are measured from the finish line and grow by one spline length per lap; on an open
 * stage the tracker's distance is used directly. Restart leaves the clock inactive and without
 * checkpoints, so both must be set up again before a race.
 */
#include "game/vehicle/ServiceStats.h"

#include "engine/ai/KeAITrackSplineResource.h"
#include "engine/ai/KeAITrackSplineTracker.h"
#include "engine/app/KeExposedVarsBoolVariable.h"
#include "engine/app/KeExposedVarsF32Variable.h"
#include "game/vehicle/Vehicle.h"
#include "game/vehicle/VehicleAddOnShared.h"
#include "game/vehicle/VehicleController.h"
#include "game/vehicle/VehicleDebugText.h"

#include <cmath>

namespace
{
KeExposedVarsBoolVariable s_renderDebug("Game/Services/Stats/Render Debug", false);
KeExposedVarsF32Variable s_timeMulOffTrack("Game/Services/Stats/Time Mul Off Track", 0.5f, 0.0f, 10.0f, 0.01f);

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
        // fmod keeps the sign of x, hence the added length: -30 on a 1000 m spline becomes 970.
        x = std::fmod(x, length);
        if (x < 0.0f)
            x += length;
    }
    return x;
}
}  // namespace

// The fields set in this list are the ones Restart does not touch, so the finish line, goal type,
// lap count and total distance last from race to race.
ServiceStats::ServiceStats(const KeAITrackSplineTracker* tracker, Vehicle* vehicle)
    : m_fDistanceTravelled(0.0f), m_fFinishLineDistance(-1.0f), m_bIsPositionGoal(0), m_uNumLaps(1),
      m_pTracker(tracker), m_pVehicle(vehicle)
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
        // -1 marks an empty slot and is later compared exactly, so nothing else may be used for
        // "not yet".
        m_fSplitTimes[i] = -1.0f;
        m_fBehindSplitTimes[i] = -1.0f;
        m_fCpDists[i] = -1.0f;
        m_fLastLapSplitTimes[i] = -1.0f;
    }
    m_fSplitGapAhead = -1.0f;
    m_bWentOffTrack = 0;
    m_uPosition = 1;
    m_uGoalPosition = 1;
    m_fGoalTime = 0.0f;
    // Lap 0 is the stretch before the line: 950 m past the line on a 1000 m lap reads as -50. With
    // the highest lap starting at 1, the first pass over the line begins lap 1 without being
    // reported as a crossing.
    m_uLap = 0;
    m_uMaxLap = 1;
    m_fLastLapTime = 0.0f;
    m_fLapStartTimeAmend = 0.0f;
    m_fLapTime = 0.0f;
    // Far above a real lap time, so the first completed lap replaces it.
    m_fBestLapTime = 3.4028235e37f;
    m_bCrossedFinishLine = 0;
    m_bLiftedOffThrottle = 0;
    m_bUsedBrake = 0;
    m_bHadCollision = 0;
}

// Crossing detection stays on, so a respot that puts a circuit car back behind the line also takes
// back the lap it had begun.
void ServiceStats::Reset()
{
    m_fTimeSinceReset = 0.0f;
    UpdateDistanceAlongTrack(1);
}

// Without a tracker or spline the answer is 0, so the car is handled as on a point-to-point stage.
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

// Equality meets the goal in both cases. The time compared includes the amendment.
unsigned int ServiceStats::GetWillCompleteStage() const
{
    if (m_uFinishState == 1)
        return 0;
    if (m_bIsPositionGoal)
        return m_uPosition <= m_uGoalPosition ? 1u : 0u;
    return m_fTimer + m_fTimeAmend <= m_fGoalTime ? 1u : 0u;
}

// The distance is the spline's own, not measured from the finish line; OnPostIntegrate converts it
// on circuits.
void ServiceStats::AddCheckpoint(float distance)
{
    if (m_uNumCheckpoints >= k_MAX_CHECKPOINTS)
        return;
    m_fCpDists[m_uNumCheckpoints] = distance;
    m_fSplitTimes[m_uNumCheckpoints] = -1.0f;
    m_fBehindSplitTimes[m_uNumCheckpoints] = -1.0f;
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
    // Must be read before the field is overwritten: the crossing tests compare the last step with
    // this one.
    const float previous = m_fDistanceAlongTrack;
    const float d = m_pTracker->m_fDistanceAlong;
    const unsigned int wasCrossed = m_bCrossedFinishLine;
    if (!IsCircuit())
    {
        m_fDistanceAlongTrack = d;
        // Landing exactly on the line counts, and counts once, because the next step's previous
        // distance is no longer below it.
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
            // Example on a 1000 m lap: previous 998 on lap 1 and now 3 past the line give a drop
            // of 995, over half a lap, so the lap becomes 2 and the distance 1003.
            const float p = Wrap(previous, length);
            // Forward over the line the distance from it drops by most of a lap.
            if (fromLine - p < 0.0f && std::fabs(fromLine - p) > length * 0.5f)
            {
                ++m_uLap;
                m_fDistanceAlongTrack += length;
                // Only a new highest lap is reported. A car that backs over the line and returns
                // gets its lap number again but no second crossing.
                if (m_uLap > m_uMaxLap && m_bStatsActive)
                {
                    m_uMaxLap = m_uLap;
                    m_bCrossedFinishLine = 1;
                }
            }
            // Back over the line undoes the lap it began: a car rocking on the
            // line, or its tracker flicking across it, would otherwise count
            // a lap for every forward pass and finish a lap or more early.
            else if (m_uLap > 0 && fromLine - p > length * 0.5f)
            {
                --m_uLap;
                m_fDistanceAlongTrack -= length;
            }
        }
    }
    // Runs only when the flag goes from 0 to 1. The last lap time includes the amendment gained
    // during the lap: 62 s with the amendment up from 1.0 to 2.5 gives 63.5. The best lap compares
    // the plain lap time.
    if (!wasCrossed && m_bCrossedFinishLine)
    {
        m_fLastLapTime = (m_fTimeAmend - m_fLapStartTimeAmend) + m_fLapTime;
        m_fLapStartTimeAmend = m_fTimeAmend;
        if (m_fLapTime < m_fBestLapTime)
            m_fBestLapTime = m_fLapTime;
        if (IsCircuit())
        {
            // The lap timer starts with the clock, so the first lap also holds the drive up to the
            // line.
            m_fLapTime = 0.0f;
            for (unsigned int i = 0; i < k_MAX_CHECKPOINTS; ++i)
            {
                m_fLastLapSplitTimes[i] = m_fSplitTimes[i];
                m_fSplitTimes[i] = -1.0f;
                m_fBehindSplitTimes[i] = -1.0f;
            }
        }
    }
}

const Vehicle* ServiceStats::Neighbour(int step) const
{
    const KeCoreArray<Vehicle*>* order = m_pVehicle ? m_pVehicle->GetRaceOrder() : nullptr;
    if (!order)
        return nullptr;
    for (unsigned int i = 0; i < order->GetCount(); ++i)
    {
        if ((*order)[i] != m_pVehicle)
            continue;
        // Signed, so that the leader's step of -1 gives -1 and returns null instead of wrapping to
        // a huge index.
        const long n = long(i) + step;
        return n >= 0 && n < long(order->GetCount()) ? (*order)[unsigned(n)] : nullptr;
    }
    return nullptr;
}

void ServiceStats::OnPostIntegrate(float dt)
{
    OnPostIntegrate(dt, m_pVehicle ? m_pVehicle->GetSpeed() : 0.0f);
}

void ServiceStats::OnPostIntegrate(float dt, float speed)
{
    // The position is kept up to date even before the clock is active, and freezes once the car
    // has failed or finished.
    if (m_uFinishState == 0)
    {
        // Without a race order every car leads.
        m_uPosition = 1;
        if (const KeCoreArray<Vehicle*>* order = m_pVehicle ? m_pVehicle->GetRaceOrder() : nullptr)
        {
            for (unsigned int i = 0; i < order->GetCount(); ++i)
            {
                if ((*order)[i] == m_pVehicle)
                    m_uPosition = i + 1;
            }
        }
    }
    if (!m_bStatsActive || m_uFinishState != 0)
    {
        // Keeps a crossing from the last active step from being read again after the finish.
        m_bCrossedFinishLine = 0;
        return;
    }
    const unsigned int onTrack = m_pVehicle ? m_pVehicle->GetIsOnTrack() : 1u;
    if (!onTrack && k_OFF_TRACK_PENALTY && !IsCircuit() && !m_bIsPositionGoal)
        m_fTimeAmend += s_timeMulOffTrack.m_value * dt;
    // The timers advance before the distance update, because a crossing found there stores the lap
    // time, which must include this step.
    m_fTimer += dt;
    m_fTimeSinceReset += dt;
    m_fLapTime += dt;
    m_fDistanceTravelled += speed * dt;
    UpdateDistanceAlongTrack(1);

    const float length = SplineLength();
    const Vehicle* ahead = Neighbour(-1);
    for (unsigned int i = 0; i < m_uNumCheckpoints; ++i)
    {
        float c = m_fCpDists[i];
        float a = m_fDistanceAlongTrack;
        if (IsCircuit())
        {
            // Moves the checkpoint to distance from the line: on a 1000 m lap with the line at
            // 900, a checkpoint at 200 becomes 300.
            c = Wrap(c + (length - m_fFinishLineDistance), length);
            // On lap 0 the wrapped distance would be near a full lap and set off the checkpoints
            // from the grid, so it is held at 0.
            a = m_uLap == 0 ? 0.0f : Wrap(a, length);
        }
        // A step can jump past the exact distance, hence >=; the -1 test stamps each checkpoint
        // once. Splits are total race time, not lap time.
        if (a >= c && m_fSplitTimes[i] == -1.0f)
        {
            m_fSplitTimes[i] = m_fTimer;
            m_fSplitGapAhead = -1.0f;
            if (ahead)
                m_fSplitGapAhead = m_fSplitTimes[i] - ahead->GetStats().m_fSplitTimes[i];
        }
    }

    // Limited to a human driver, so computer-driven cars add nothing to the player's statistics.
    if (m_pVehicle && m_pVehicle->GetController().GetType() == VehicleController::TYPE_HUMAN)
    {
        VehicleAddOnShared::IncStat(k_STAT_DRIVING_TIME, dt);
        VehicleAddOnShared::IncStat(k_STAT_DISTANCE, speed * dt);
        if (m_pVehicle->GetIsDrifting())
            VehicleAddOnShared::IncStat(k_STAT_DRIFT_DISTANCE, speed * dt);
        VehicleAddOnShared::IncStat(onTrack ? k_STAT_TIME_ON_ROAD : k_STAT_TIME_OFF_ROAD, dt);
    }

    if (const Vehicle* behind = Neighbour(1))
    {
        const ServiceStats& other = behind->GetStats();
        for (unsigned int i = 0; i < k_MAX_CHECKPOINTS; ++i)
        {
            // The car behind usually arrives later, so this is tried every active step. Once
            // copied, a split stays even if the race order changes.
            if (m_fSplitTimes[i] != -1.0f && m_fBehindSplitTimes[i] == -1.0f && other.m_fSplitTimes[i] != -1.0f)
                m_fBehindSplitTimes[i] = other.m_fSplitTimes[i];
        }
    }
    if (!onTrack)
        m_bWentOffTrack = 1;
}

// Lists every checkpoint slot, used or not; unused ones show -1.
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
        VehicleDebugText::Line("m_fBehindSplitTimes[%u]: %.2f", i, double(m_fBehindSplitTimes[i]));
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
