#pragma once

#include "game/vehicle/ServiceCrash.h"
#include "game/vehicle/VehicleSlipstream.h"
#include "game/vehicle/VehicleTurbo.h"
#include "game/vehicle/VehicleVelocityHold.h"
#include "game/vehicle/VehicleWeightTransfer.h"

class KeCar;
class Vehicle;

// The game's own parts of a vehicle's physics car, made together so they join
// the car's component list in a fixed order (weight transfer, turbo, hold,
// slipstream): the car calls its components in list order within each hook,
// so the hold sees the turbo's push and the slipstream the hold's result.
// Owned by the vehicle, made after its physics car and destroyed before it.
// Game thread only.
class VehicleComponentPack
{
public:
    VehicleComponentPack(Vehicle* vehicle, KeCar* car)
        : m_crash(*vehicle, *car), m_weightTransfer(car, vehicle), m_turbo(vehicle, car), m_velocityHold(car, vehicle),
          m_slipstream(vehicle, car)
    {
    }

    ServiceCrash m_crash;

    VehicleWeightTransfer m_weightTransfer;
    VehicleTurbo m_turbo;
    VehicleVelocityHold m_velocityHold;
    VehicleSlipstream m_slipstream;
};
