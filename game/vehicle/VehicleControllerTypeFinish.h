#pragma once

#include "game/vehicle/VehicleControllerTypeBase.h"

// Brings a car that has crossed the finish line to a halt, steering to the
// side of the road it is on until it leaves the middle band. Game thread.
class VehicleControllerTypeFinish : public VehicleControllerTypeBase
{
public:
    explicit VehicleControllerTypeFinish(Vehicle& vehicle) : VehicleControllerTypeBase(vehicle), m_fSide(1.0f) {}

    void Enter() override;
    void Update(VehicleControllerInput& ioInput, float dt) override;

private:
    float m_fSide;  // +1 or -1
};

// A car driven from elsewhere: a neutral input. Game thread.
class VehicleControllerTypeNetwork : public VehicleControllerTypeBase
{
public:
    explicit VehicleControllerTypeNetwork(Vehicle& vehicle) : VehicleControllerTypeBase(vehicle) {}

    void Update(VehicleControllerInput& ioInput, float dt) override;
};
