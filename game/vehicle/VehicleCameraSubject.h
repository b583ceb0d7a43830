#pragma once

#include "engine/camera/KeCameraSubject.h"
#include "engine/core/KeMatrix4.h"

#include <cstddef>
#include <vector>

class KeCollisionObject;
class Vehicle;

// One car as the in-race cameras see it: the engine camera subject filled
// from the car on every camera update. Owned beside its vehicle (which must
// outlive it); game thread.
class VehicleCameraSubject : public KeCameraSubject
{
public:
    explicit VehicleCameraSubject(const Vehicle& vehicle);

    // The car's pose, speed, bounds, engine speed and steering (dt 0 on a reset).
    void Update(float dt) override;
    // The car's hard point of a wheel index (0 to 3; others read as wheel 0),
    // in car space.
    KeVector4 GetHardpoint(unsigned int index) const;
    // The car's bonnet camera point and the rear point it looks back from
    // (car space).
    KeVector4 GetBonnetCameraPosition() const;
    KeVector4 GetRearBumperCameraPosition() const;
    // Metres from the centre of mass to the rear of the car.
    float GetRearZDist() const;
    float GetFrontZWheelPos() const;
    float GetRearZWheelPos() const;

    // 1 when object is this car's physics body or one of its tyres' phantoms.
    unsigned int GetIsThisBody(const KeCollisionObject* object) const;

    const Vehicle& GetVehicle() const { return m_vehicle; }

    // The race's cars in race order (the centre-of-mass transform and the
    // speed in mph of each, index for index), for the trackside camera's
    // checks; refilled by every Update from the vehicle's race-order list,
    // the subject's own car included. Empty while the car has no race-order
    // list. The storage is kept, so a race allocates only while it grows.
    std::vector<KeMatrix4> m_carTransforms;
    std::vector<float> m_carSpeedsMph;

private:
    // Room the car lists start with: more cars than a race lines up.
    static constexpr size_t k_FIRST_CAPACITY = 16;
    static constexpr float k_MPH_PER_MS = 2.2367573f;

    void FillCarLists();

    const Vehicle& m_vehicle;
};
