#pragma once

class KeAITrackSplineTracker;

// The race clock of one car: timer and time amendment, up to three split
// checkpoints, laps on circuits, finish-line crossing, distance travelled and
// along the track, the goal and the finish state. Owned by its car; stepped once
// per physics step after the car's tracker; read by the race mode and the HUD.
// Game thread only.
//
// The service reports crossings; the race mode decides the finish: a
// point-to-point car has finished when m_fFinishLineDistance -
// m_fDistanceAlongTrack < 0, a circuit car when m_uLap > m_uNumLaps.
class ServiceStats
{
public:
    static const unsigned int k_MAX_CHECKPOINTS = 3;

    // tracker (the car's spline tracker, may be null: no distance) must outlive it.
    explicit ServiceStats(const KeAITrackSplineTracker* tracker);

    // One physics step of dt seconds; speed is the car's speed (m/s).
    void OnPostIntegrate(float dt, float speed);
    // After a respot: the time since reset starts again; the clock runs on.
    void Reset();
    // Before a race: every per-race field back to its start value.
    void Restart();

    // Adds seconds to the amendment, on a point-to-point stage with a time goal only.
    void AmendTime(float seconds);
    void SetFinishState(unsigned int state) { m_uFinishState = state; }
    // 1 when the run so far meets its goal (position or time); 0 once failed.
    unsigned int GetWillCompleteStage() const;
    // The next checkpoint's distance along the track; a fourth call does nothing.
    void AddCheckpoint(float distance);
    void UpdateDistanceAlongTrack(unsigned int detectCrossing);
    // The clock's fields as debug text lines, when its debug variable is on.
    void RenderDebug() const;

    unsigned int m_bStatsActive;
    unsigned int m_uFinishState;  // 0 racing, 1 failed, 2 finished
    float m_fTimeAmend;
    float m_fTimer;
    float m_fTimeSinceReset;
    float m_fSplitTimes[k_MAX_CHECKPOINTS];  // -1: not yet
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

    // 1 on a lap course: the car's tracker follows a closed spline.
    unsigned int IsCircuit() const;

private:
    float SplineLength() const;

    const KeAITrackSplineTracker* m_pTracker;
};
