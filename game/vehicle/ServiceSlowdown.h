#pragma once

#include "game/vehicle/ServiceBase.h"

class KeCar;
class Vehicle;

// Extra air resistance on a car driven fast well off the road, so that
// cutting across the terrain never pays: it grows over a moment once three
// wheels are on terrain and the car is past the road's border by more than
// the margin, and is full beyond the stage's run-off. Idle until the race
// world gives the stage's margins (SetStageMargins). Owned by the car's
// component pack; runs after each physics step; game thread only.
class ServiceSlowdown : public ServiceBase
{
public:
    // Metres beyond the border before the resistance starts.
    static constexpr float k_MARGIN = 1.5f;
    // Terrain under a wheel (its contact surface flags).
    static constexpr unsigned int k_TERRAIN_FLAG = 0x2000;

    ServiceSlowdown(Vehicle& vehicle, KeCar& car);

    void OnPostIntegrate(float dt) override;
    // Back to expert until the race mode sets the difficulty again.
    void Reset() override;
    void SetDifficulty(unsigned int difficulty) override { m_uDifficulty = difficulty; }

    // The stage's wider road border (m) and its run-off (m); a negative
    // border switches the service off.
    void SetStageMargins(float borderWidth, float runoff);
    // The minimum speed (mph) of a difficulty (0 easy .. 3 expert, larger: expert).
    static float GetMinSpeedMph(unsigned int difficulty);

    Vehicle* m_pVehicle;
    KeCar* m_pCar;
    float m_fOffTrackTime;       // s the resistance has been applied
    unsigned int m_uDifficulty;  // 0..3
    float m_fInner;              // m beyond the road edge where it starts; below 0: off
    float m_fOuter;              // m beyond the road edge where it is full
};
