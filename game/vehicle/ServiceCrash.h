#pragma once

#include "game/vehicle/ServiceBase.h"

#include <cstdint>

class KeCar;
class Vehicle;

// The crash clock the race mode watches: while m_fCrashTimer is above 0 the
// mode plays its crash state, and leaves it once the clock passes 3 s (or goes
// back to 0). Nothing in the car starts the clock; whoever decides a crash
// sets it to a small positive value and the service counts on from there.
// Owned by the car's component pack; game thread only.
class ServiceCrash : public ServiceBase
{
public:
    ServiceCrash(Vehicle& vehicle, KeCar& car);

    void OnPostIntegrate(float) override {}
    // Counts dt on while the clock runs (above 0) and is enabled.
    void Update(float dt) override;
    // Clock at 0, counting enabled.
    void Reset() override;

    Vehicle* m_pVehicle;
    KeCar* m_pCar;
    float m_fCrashTimer;            // s; 0: no crash
    uint8_t m_bCrashTimerEnabled;
};
