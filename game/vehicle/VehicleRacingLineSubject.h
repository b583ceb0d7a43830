#pragma once

#include "game/track/RacingLineSubject.h"

class Vehicle;

// The racing line's view of the player's car: where it is on the stage's main
// spline, how fast it goes, and how far before a coming corner it must brake,
// by the same corner-speed and braking formulas the AI drives with (at the
// reference tyre loads, so the line does not flicker with the surface).
// Owned by the race's world, which sets the car; game thread.
class VehicleRacingLineSubject final : public RacingLineSubject
{
public:
    VehicleRacingLineSubject() = default;

    void SetCar(const Vehicle* car) { m_pCar = car; }
    const Vehicle* GetCar() const { return m_pCar; }
    // Copies the car's tracker position, speed (mph) and segment; zeros
    // without a car.
    void Update(float dt) override;
    // Metres needed to slow from the car's speed to the corner speed of the
    // segment; -1 without a car, for a segment past the spline's end, and
    // when the car is no faster than the corner allows.
    float GetBrakingDistanceForSegment(unsigned int segment) override;

private:
    const Vehicle* m_pCar = nullptr;
};
