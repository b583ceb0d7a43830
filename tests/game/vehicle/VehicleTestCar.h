#pragma once

#include "game/vehicle/Vehicle.h"
#include "game/vehicle/VehicleController.h"
#include "game/vehicle/VehicleDatabase.h"

// A drivable car record without any table: a small front-weighted hatch on the
// built-in torque curve.
namespace VehicleTest
{
inline VehicleDatabase::Car MakeCar()
{
    VehicleDatabase::Car car;
    car.m_fileName = "test_car";
    car.m_displayName = "Test Car";
    car.m_uTopSpeedMph = 110;
    car.m_uGearCount = 5;
    const float k_CURVE[10] = {0.0f, 0.7f, 1, 1, 1, 1, 1, 1, 1, 1};
    for (float p : k_CURVE)
        car.m_torqueCurve.Add(p);
    for (unsigned int d = 0; d < 4; ++d)
    {
        car.m_fTorque[d] = 240.0f;
        car.m_fMaxRpm[d] = 7000.0f;
        car.m_fDrag[d] = 0.35f;
    }
    for (float& drag : car.m_fDragXYZ)
        drag = 0.35f;
    VehicleSetup& s = car.m_defaultSetup;
    s.SetParamF32(VehicleSetup::k_MASS, 1050.0f);
    s.SetParamF32(VehicleSetup::k_FINAL_DRIVE, 4.1f);
    s.SetParamF32(VehicleSetup::k_COM_RATIO, 0.55f);
    s.SetParamF32(VehicleSetup::k_FRONT_SPRING, 30000.0f);
    s.SetParamF32(VehicleSetup::k_REAR_SPRING, 28000.0f);
    s.SetParamF32(VehicleSetup::k_FRONT_SUSP_LENGTH, 0.18f);
    s.SetParamF32(VehicleSetup::k_REAR_SUSP_LENGTH, 0.18f);
    s.SetParamF32(VehicleSetup::k_FRONT_DRIVE_RATIO, 1.0f);
    return car;
}

// From now on the car is driven by this fixed input, as a scripted driver
// would: no controller type, the input through the car's input layer.
inline void Drive(Vehicle& vehicle, float throttle, float steer = 0.0f, float brake = 0.0f)
{
    VehicleControllerInput in;
    in.m_fAccelerate = throttle;
    in.m_fSteer = steer;
    in.m_fBrake = brake;
    vehicle.GetController().SetType(VehicleController::TYPE_NONE);
    vehicle.GetController().SetInput(in);
}
}  // namespace VehicleTest
