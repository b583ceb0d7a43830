#pragma once

#include "game/vehicle/ServiceBase.h"

class Vehicle;

// Decides when a car must be put back on the stage: driven too far the wrong
// way, too far off the road, stuck off it in one segment, slow off it, in the
// air too long, back behind the start, or asked for. Owned by its car;
// updated once per frame; the car carries the respot out (its handler, or
// ResetOnTrack). Idle in the free run. Game thread.
class ServiceRespot : public ServiceBase
{
public:
    explicit ServiceRespot(Vehicle& vehicle);

    void Update(float dt) override { Check(dt); }
    // One update of dt seconds; 1 when it asked the car to respot.
    unsigned int Check(float dt);
    void Reset() override;
    void Restart() override;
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
