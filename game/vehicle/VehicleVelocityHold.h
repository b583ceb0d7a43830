#pragma once

#include "engine/vehicle/KeCarCustomComponent.h"

class KeCar;
class Vehicle;

// Pins a practically stopped car with all four wheels down and no brake or
// throttle reaching the wheels, so it does not creep on a slope or settle
// sideways. A custom component of its vehicle's physics car (added when built,
// removed when destroyed); a member of the vehicle's component pack. Game
// thread only, its hook inside the car's step.
class VehicleVelocityHold : public KeCarCustomComponent
{
public:
    VehicleVelocityHold(KeCar* car, Vehicle* vehicle);
    ~VehicleVelocityHold();
    VehicleVelocityHold(const VehicleVelocityHold&) = delete;
    VehicleVelocityHold& operator=(const VehicleVelocityHold&) = delete;

    void Reset() override {}
    void OnPostSuspensionApplyForces(const KePhysicsTimeStep&) override {}
    void UpdateVelocity(const KePhysicsTimeStep& step) override;

    // Both speeds below the body's sleep thresholds and, unless ignoreForce,
    // less than 1 N of accumulated force.
    unsigned int GetPracticallyStill(unsigned int ignoreForce) const;
    // Whether the pedals let the hold act: applied throttle at most 0.01 (or the
    // clutch control above 0.5) and applied brake at most 0.01.
    unsigned int PedalsAllowHold() const;

    // Written by the vehicle every step: 1 the car is pinned completely, 0 only
    // its sliding and yaw are stopped (controls locked), so it can still settle.
    unsigned int m_bFullHold;

private:
    KeCar* m_pCar;
    Vehicle* m_pVehicle;
};
