/*
 * Brings a car that is already practically at rest to a full or partial stop on every step.
 * UpdateVelocity writes nothing until the still test, the count of four grounded wheels and the
 * pedal test have passed. After that it overwrites the velocities and matches the driveline to
 * them.
 */
#include "game/vehicle/VehicleVelocityHold.h"

#include "engine/vehicle/KeCar.h"
#include "game/vehicle/Vehicle.h"

VehicleVelocityHold::VehicleVelocityHold(KeCar* car, Vehicle* vehicle) : m_bFullHold(1), m_pCar(car), m_pVehicle(vehicle)
{
    if (m_pCar)
        m_pCar->AddComponent(this);
}

VehicleVelocityHold::~VehicleVelocityHold()
{
    if (m_pCar)
        m_pCar->RemoveComponent(this);
}

unsigned int VehicleVelocityHold::GetPracticallyStill(unsigned int ignoreForce) const
{
    if (!m_pCar)
        return 0;
    const KeCar& car = *m_pCar;
    // The thresholds are compared with squared speeds. The negated test also makes a NaN speed
    // count as moving.
    if (!(car.m_velocity.m_linear.LengthSquared3() < car.m_linearSleepThreshold))
        return 0;
    if (!(car.m_velocity.m_angular.LengthSquared3() < car.m_angularSleepThreshold))
        return 0;
    return ignoreForce || car.m_force.Length3() < 1.0f ? 1u : 0u;
}

unsigned int VehicleVelocityHold::PedalsAllowHold() const
{
    const KeCar& car = *m_pCar;
    return (car.m_appliedThrottle <= 0.01f || car.m_clutchInput > 0.5f) && car.m_appliedBrake <= 0.01f ? 1u : 0u;
}

void VehicleVelocityHold::UpdateVelocity(const KePhysicsTimeStep&)
{
    if (!m_pCar || !m_pVehicle)
        return;
    KeCar& car = *m_pCar;
    // Passing 1 skips the force test, so a car pushed by gravity on a slope still qualifies.
    if (!GetPracticallyStill(1) || m_pVehicle->GetNumWheelsOnGround() != 4 || !PedalsAllowHold())
        return;
    if (m_bFullHold)
    {
        car.SetLinearVelocity(KeVector4(0.0f, 0.0f, 0.0f, 0.0f));
        car.SetAngularVelocity(KeVector4(0.0f, 0.0f, 0.0f, 0.0f));
        car.ClearForces();
    }
    else
    {
        // Only the sliding and the yaw stop: the car may still settle on its
        // springs, roll and pitch, and keeps what pushes it.
        const KeVector4 v = car.m_velocity.m_linear;
        const KeVector4 w = car.m_velocity.m_angular;
        car.SetLinearVelocity(KeVector4(0.0f, v.y, 0.0f, 0.0f));
        car.SetAngularVelocity(KeVector4(w.x, 0.0f, w.z, 0.0f));
    }
    // Must follow the velocity writes, whose result it matches.
    car.SetDriveLineToMatchSpeed(0);
}
