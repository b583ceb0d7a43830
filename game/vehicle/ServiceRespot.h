#pragma once

class Vehicle;

// Decides when a car must be put back on the stage: too far off the road,
// stuck off it in one segment, slow off it, in the air too long, back behind
// the start, or asked for. Owned by its car; updated after each physics step;
// the car carries the respot out (ResetOnTrack). Game thread.
class ServiceRespot
{
public:
    // Tunables, read at each use.
    static float ms_fOffTrackDistance;              // m beyond the edge: respot at once
    static float ms_fOffTrackDistanceToStartTimer;  // m beyond the edge: timers run
    static float ms_fOffTrackTotalTimer;            // s off the road below 30 mph
    static float ms_fInAirTimer;                    // s with fewer than two wheels down
    static float ms_fOffTrackResetTime;             // s off the road in one segment
    static float ms_fRespotSpeedMph;                // speed a respotted car starts with
    static bool ms_bDisabled;

    explicit ServiceRespot(Vehicle& vehicle);

    // One update of dt seconds; 1 when it asked the car to respot.
    unsigned int Update(float dt);
    void Reset();
    void Restart();
    // With delay > 0 active applies once the delay has run out, else at once.
    void SetRespotActive(unsigned int active, float delay);

    unsigned int m_bRespotRequested;
    unsigned int m_bRespotActive;
    unsigned int m_bForceRespot;
    unsigned int m_bChecksEnabled;
    float m_fOffTrackTimer;
    unsigned int m_uOffTrackSegment;
    float m_fActivateDelay;
    unsigned int m_bPendingActive;
    float m_fSlowOffTrackTimer;
    float m_fInAirTimer;
    // Distance (m) along the spline below which the car is behind the start
    // (half the start-line distance); below 0: no such check.
    float m_fMinDistance;

private:
    void UpdateOffTrack(float dt);

    Vehicle& m_vehicle;
};
