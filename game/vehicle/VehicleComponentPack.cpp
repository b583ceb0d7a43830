/*
 * Builds a car's services and assists as one object and passes the car's force hooks on to the
 * vehicle with the step length.
 */
#include "game/vehicle/VehicleComponentPack.h"

#include "engine/physics/KePhysicsTimeStep.h"
#include "engine/vehicle/KeCar.h"
#include "game/vehicle/Vehicle.h"

VehicleComponentPack::VehicleComponentPack(Vehicle* vehicle, KeCar* car)
    : m_pVehicle(vehicle), m_pCar(car), m_crash(*vehicle, *car), m_slowdown(*vehicle, *car), m_wrongWay(vehicle), m_inputLayer(*car), m_driftHelper(*car),
      m_weightTransfer(car, vehicle), m_inAir(*car), m_turbo(vehicle, car), m_velocityHold(car, vehicle),
      m_selfRight(*car), m_slipstream(vehicle, car)
{
    // The members are already built here, so the pack joins after them.
    car->AddComponent(this);
}

VehicleComponentPack::~VehicleComponentPack()
{
    // Runs before the members are destroyed, so the car drops the pack while they still exist.
    m_pCar->RemoveComponent(this);
}

void VehicleComponentPack::PreApplyAllExternalForces(const KePhysicsTimeStep& step)
{
    m_pVehicle->PreApplyAllExternalForces(step.m_step);
}

void VehicleComponentPack::OnPostWheelApplyForces(const KePhysicsTimeStep& step)
{
    m_pVehicle->OnPostWheelApplyForces(step.m_step);
}
