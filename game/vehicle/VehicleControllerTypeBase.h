#pragma once

struct VehicleControllerInput;
class Vehicle;

// One way of driving a car (human, finish, AI, network); the car's controller
// holds one of each and runs the active one every physics step. Game thread.
class VehicleControllerTypeBase
{
public:
    explicit VehicleControllerTypeBase(Vehicle& vehicle) : m_vehicle(vehicle) {}
    virtual ~VehicleControllerTypeBase() = default;

    virtual void Enter() {}
    virtual void Exit() {}
    virtual void Reset() {}
    // Fills ioInput for one step of dt seconds.
    virtual void Update(VehicleControllerInput& ioInput, float dt)
    {
        (void)ioInput;
        (void)dt;
    }
    virtual void RenderDebug() {}

protected:
    Vehicle& m_vehicle;
};
