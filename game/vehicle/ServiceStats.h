#pragma once

#include "game/vehicle/ServiceBase.h"

class KeAITrackSplineTracker;
class Vehicle;

// The race clock of one car: timer and time amendment, up to three split
// checkpoints, laps on circuits, finish-line crossing, distance travelled and
// along the track, the goal and the finish state. Owned by its car; stepped once
// per physics step after the car's tracker; read by the race mode and the HUD.
// Game thread only.
//
// With its car it also keeps the race position and the splits of the cars
// either side of it in the race order, notes leaving the road, and feeds the
// player's play statistics (time and distance driven, drifted, on and off the
// road) to the save data.
//
// The service reports crossings; the race mode decides the finish: a
// point-to-point car has finished when m_fFinishLineDistance -
// m_fDistanceAlongTrack < 0, a circuit car when m_uLap > m_uNumLaps.
class ServiceStats : public ServiceBase
{
public:
    static const unsigned int k_MAX_CHECKPOINTS = 3;
    // Play statistics of the save data fed while the player drives.
    static constexpr unsigned int k_STAT_DRIVING_TIME = 4;
    static constexpr unsigned int k_STAT_DISTANCE = 8;
    static constexpr unsigned int k_STAT_DRIFT_DISTANCE = 9;
    static constexpr unsigned int k_STAT_TIME_ON_ROAD = 12;
    static constexpr unsigned int k_STAT_TIME_OFF_ROAD = 13;
    // This product charges no time for leaving the road ("Time Mul Off
    // Track" per second off it when this is on).
    static constexpr unsigned int k_OFF_TRACK_PENALTY = 0;

    // tracker (the car's spline tracker, may be null: no distance) and vehicle
    // (null: no race order, no play statistics, no off-road notes) must
    // outlive it.
    explicit ServiceStats(const KeAITrackSplineTracker* tracker, Vehicle* vehicle = nullptr);

    // One physics step of dt seconds at the car's speed.
    void OnPostIntegrate(float dt) override;
    // One physics step of dt seconds; speed is the car's speed (m/s).
    void OnPostIntegrate(float dt, float speed);
    // After a respot: the time since reset starts again; the clock runs on.
    void Reset() override;
    // Before a race: every per-race field back to its start value.
    void Restart() override;

    // Adds seconds to the amendment, on a point-to-point stage with a time goal only.
    void AmendTime(float seconds);
    void SetFinishState(unsigned int state) { m_uFinishState = state; }
    // 1 when the run so far meets its goal (position or time); 0 once failed.
    unsigned int GetWillCompleteStage() const;
    // The next checkpoint's distance along the track; a fourth call does nothing.
    void AddCheckpoint(float distance);
    void UpdateDistanceAlongTrack(unsigned int detectCrossing);
    // The clock's fields as debug text lines, when its debug variable is on.
    void RenderDebug() const override;

    unsigned int m_bStatsActive;
    unsigned int m_uFinishState;  // 0 racing, 1 failed, 2 finished
    float m_fTimeAmend;
    float m_fTimer;
    float m_fTimeSinceReset;
    float m_fSplitTimes[k_MAX_CHECKPOINTS];  // -1: not yet
    // The split of the car directly behind in the race order at each
    // checkpoint (-1: not yet), and at the last checkpoint passed this car's
    // split minus that of the car directly ahead (-1: none).
    float m_fBehindSplitTimes[k_MAX_CHECKPOINTS];
    float m_fSplitGapAhead;
    float m_fDistanceTravelled;
    float m_fDistanceAlongTrack;
    float m_fFinishLineDistance;  // below 0: no finish line
    float m_fCpDists[k_MAX_CHECKPOINTS];
    unsigned int m_uNumCheckpoints;
    unsigned int m_uPosition;
    unsigned int m_uGoalPosition;
    float m_fGoalTime;
    unsigned int m_bIsPositionGoal;
    unsigned int m_uLap;
    unsigned int m_uNumLaps;
    // Clean-run flags, cleared at each restart: 0 off the track while timed,
    // 1 a collision while racing, 2 and 3 kept for rules nothing sets.
    unsigned int m_bCleanRunBroken[4];
    unsigned int m_uMaxLap;
    float m_fLastLapTime;
    float m_fLapStartTimeAmend;
    float m_fLapTime;
    float m_fBestLapTime;
    unsigned int m_bCrossedFinishLine;  // the last physics step crossed the line
    float m_fLastLapSplitTimes[k_MAX_CHECKPOINTS];
    // The car has been off the road since the restart.
    unsigned int m_bWentOffTrack;
    // Set by the car's controls while racing: the driver let the throttle
    // right off, or touched the brake, at some point of this race.
    unsigned int m_bLiftedOffThrottle;
    unsigned int m_bUsedBrake;
    // Set by the collision listener: the car hit scenery or a kerb while racing.
    unsigned int m_bHadCollision;

    // 1 on a lap course: the car's tracker follows a closed spline.
    unsigned int IsCircuit() const;

private:
    float SplineLength() const;
    // The car's neighbour in the race order (-1 ahead, +1 behind); null at
    // either end or without a race order.
    const Vehicle* Neighbour(int step) const;

    const KeAITrackSplineTracker* m_pTracker;
    Vehicle* m_pVehicle;
};
