#pragma once

#include "engine/core/KeCoreArray.h"
#include "engine/vehicle/KeCarCustomComponent.h"

class KeCar;
class Vehicle;

struct VehicleWeightTransferSetup
{
    float m_fRearLoadMul = 1.0f;                // rear wheel loads × this while traction control acts
    float m_fSideFricFullBrake = 1.0f;          // side grip × this at full brake
    float m_fSideFricNoThrottle = 1.0f;         // side grip × this off both pedals
    float m_fAirBrakeConstant = 0.0f;           // 1/m of speed² drag per unit of pedal while braking
    float m_fAirBrakeNoAccelConstant = 0.0f;    // the same off the pedals
    float m_fFrontLandLoadCapTime = 0.0f;       // s after the front lands during which its load is capped by the rear's
    unsigned int m_bAllOffGroundIfOneAxelOffGround = 0;
    unsigned int m_bRollStabiliser = 0;
    unsigned int m_bEqualiseWheelLoads = 0;
    float m_fSmoothLoadTime = 0.0f;             // s of wheel-load history averaged; 0: none
};

// Wheel-load smoothing and rules, an air brake, throttle- and brake-dependent
// side grip (times the stage's weather), a rear load multiplier and a roll
// stabiliser. A custom component of its vehicle's physics car (added when
// built, removed when destroyed); a member of the vehicle's component pack.
// Game thread only, its hooks inside the car's step.
class VehicleWeightTransfer : public KeCarCustomComponent
{
public:
    struct WheelLoadData
    {
        float m_fLoad;   // N
        float m_fAge;    // s
    };

    static VehicleWeightTransferSetup ms_defaultSetup;

    VehicleWeightTransfer(KeCar* car, Vehicle* vehicle);
    ~VehicleWeightTransfer();
    VehicleWeightTransfer(const VehicleWeightTransfer&) = delete;
    VehicleWeightTransfer& operator=(const VehicleWeightTransfer&) = delete;

    void ExposeSetup(const char* prefix, unsigned int remove, void (*callback)(void*), void* context) override;
    void Reset() override;
    void OnPostSuspensionApplyForces(const KePhysicsTimeStep& step) override;
    void UpdateVelocity(const KePhysicsTimeStep& step) override;
    void UpdateRollStabiliser(float dt);

    // (1, 5) when brake skids are allowed, (0, 1) otherwise.
    void SetAllowBrakeSkid(unsigned int allow);
    // 1 sun, 0.95 rain, 0.9 snow: the side grip's weather factor.
    void SetWeatherFactor(float factor) { m_fWeatherFactor = factor; }
    // The side-grip factor for pedal difference d = throttle − brake (−1..1), weather included.
    float SideFrictionFactor(float d) const;

    VehicleWeightTransferSetup m_setup;
    unsigned int m_bBrakeSkid;
    float m_fBrakeSkidMul;
    float m_fFrontGroundTime;   // s since both front wheels last touched together
    float m_fWeatherFactor;

private:
    void SmoothLoads(float dt);
    void ApplyAirBrake(float d);
    void EqualiseLoads();

    KeCar* m_pCar;
    Vehicle* m_pVehicle;
    KeCoreArray<WheelLoadData> m_loadHistory[4];   // front left, front right, rear left, rear right
};
