#pragma once

#include "engine/vehicle/KeCarCustomComponent.h"
#include "engine/vehicle/KeCarDriftHelper.h"
#include "engine/vehicle/KeCarInAir.h"
#include "engine/vehicle/KeCarInputLayer.h"
#include "engine/vehicle/KeCarSelfRight.h"
#include "game/vehicle/ServiceCrash.h"
#include "game/vehicle/ServiceSlowdown.h"
#include "game/vehicle/ServiceWrongWay.h"
#include "game/vehicle/VehicleSlipstream.h"
#include "game/vehicle/VehicleTurbo.h"
#include "game/vehicle/VehicleVelocityHold.h"
#include "game/vehicle/VehicleWeightTransfer.h"

class KeCar;
class Vehicle;

// The parts of a vehicle's physics car, made together with its crash,
// slow-down and wrong-way services (every car has all three; an opponent's
// vehicle does not refer to its wrong-way service). The add-on components join
// the car's component list in a fixed order: input layer, drift helper, weight transfer,
// in-air control, turbo, hold, self-righting, slipstream, and the pack itself
// last. The car calls its components in list order within each hook, so the
// hold sees the turbo's push, the slipstream the hold's result, and the pack's
// own pre-forces hook (which turns the controller's input into the car's
// controls) runs after every assist has read the previous step's values.
// Owned by the vehicle, made after its physics car and destroyed before it.
// Game thread only.
class VehicleComponentPack final : public KeCarCustomComponent
{
public:
    VehicleComponentPack(Vehicle* vehicle, KeCar* car);
    ~VehicleComponentPack();
    VehicleComponentPack(const VehicleComponentPack&) = delete;
    VehicleComponentPack& operator=(const VehicleComponentPack&) = delete;

    // The vehicle's controls, then the services' pre-forces hooks.
    void PreApplyAllExternalForces(const KePhysicsTimeStep& step) override;
    // The services' post-wheel hooks.
    void OnPostWheelApplyForces(const KePhysicsTimeStep& step) override;

    Vehicle* m_pVehicle;
    KeCar* m_pCar;
    ServiceCrash m_crash;
    ServiceSlowdown m_slowdown;
    ServiceWrongWay m_wrongWay;

    KeCarInputLayer m_inputLayer;
    KeCarDriftHelper m_driftHelper;
    VehicleWeightTransfer m_weightTransfer;
    KeCarInAir m_inAir;
    VehicleTurbo m_turbo;
    VehicleVelocityHold m_velocityHold;
    KeCarSelfRight m_selfRight;
    VehicleSlipstream m_slipstream;
};
