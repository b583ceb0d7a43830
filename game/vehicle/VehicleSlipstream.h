#pragma once

#include "engine/vehicle/KeCarCustomComponent.h"

class KeCar;
class Vehicle;

// Drafting: close behind a car ahead in the race order the car's aerodynamic
// drag drops, down to nothing within m_fMinDistance, and the gain lasts
// m_fAfterTimer seconds after it pulls out. A custom component of its vehicle's
// physics car (added when built, removed when destroyed); owned by the
// vehicle's component pack. Game thread only, its hook inside the car's step.
class VehicleSlipstream : public KeCarCustomComponent
{
public:
    static constexpr float k_NEVER = 3.4028235e37f;

    VehicleSlipstream(Vehicle* vehicle, KeCar* car);
    virtual ~VehicleSlipstream();
    VehicleSlipstream(const VehicleSlipstream&) = delete;
    VehicleSlipstream& operator=(const VehicleSlipstream&) = delete;

    void ExposeSetup(const char* prefix, unsigned int remove, void (*callback)(void*), void* context) override;
    void Reset() override;
    void UpdateVelocity(const KePhysicsTimeStep& step) override;

    // The race's cars by position, leader first (null: no race order, no
    // slipstream). The array must outlive the component or be replaced first.
    void SetRaceOrder(Vehicle* const* cars, unsigned int count)
    {
        m_ppRaceOrder = cars;
        m_uRaceOrderCount = cars ? count : 0u;
    }
    // The drag multiplier for a car distance metres ahead along the stage.
    float MultiplierAtDistance(float distance) const;

    float m_fCurrentMul;            // drag multiplier found; 1: none
    float m_fEffect;                // strength 0..1, set by the race mode
    float m_fTimeSinceSlipstream;   // s; k_NEVER: never drafted
    float m_fMultiplierAtMin;       // drag multiplier at or inside the minimum distance
    float m_fDistancePower;         // shape of the curve between the distances; negative bends it the other way
    float m_fMaxDistance;           // m along the stage
    float m_fMinDistance;           // m
    float m_fSideWidth;             // m sideways
    float m_fMaxFwdAngleDegrees;    // degrees between the two cars' headings
    float m_fAfterTimer;            // s the gain lasts after drafting

private:
    Vehicle* m_pVehicle;
    KeCar* m_pCar;
    Vehicle* const* m_ppRaceOrder;
    unsigned int m_uRaceOrderCount;
};
