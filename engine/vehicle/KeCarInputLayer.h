#pragma once

#include "engine/vehicle/KeCarCustomComponent.h"

class KeCar;

// Fields in exposed order; angles in degrees, speeds in mph, bools as 32-bit words.
struct KeCarInputLayerSetup
{
    unsigned int m_bDebug;
    float m_fSteerSpeedSeconds;
    float m_fRestoreSpeedMul;
    float m_fPedalSpeed;
    float m_fHandbrakeSpeed;
    unsigned int m_bAutoAdjustHandbrakeTorque;
    float m_fTiltLockPower;
    float m_fMinSpeedFullLock;
    float m_fMaxSpeedMinLock;
    float m_fLockAtMaxSpeed;
    float m_fLockPower;
    float m_fOppLockOpenMul;
    unsigned int m_bEnableSelfSteer;
    unsigned int m_bSelfSteerVisualOnly;
    float m_fSpeedMphMaxSelfSteer;
    float m_fSpeedMphMinSelfSteer;
    float m_fSkidAngleDegsNoSelfSteer;
    float m_fSkidAngleDegsMaxSelfSteer;
    float m_fSelfSteerMul;
};

// Between the driver (touch, tilt, pad or AI) and the car's controls: rate-limits
// pedals and steering, narrows the lock with speed, opens it on the counter-steer
// side and works out a self-steer amount. As a car component it also rescales the
// wheels' handbrake torques by load within each physics step. Built by the game's
// vehicle layer, which writes the inputs and calls Update each frame and reads the
// outputs; game thread only. Every new layer copies ms_defaultSetup.
class KeCarInputLayer final : public KeCarCustomComponent
{
public:
    typedef KeCarInputLayerSetup Setup;

    explicit KeCarInputLayer(KeCar& car);
    ~KeCarInputLayer();
    KeCarInputLayer(const KeCarInputLayer&) = delete;
    KeCarInputLayer& operator=(const KeCarInputLayer&) = delete;

    void ExposeSetup(const char* prefix, unsigned int remove, void (*callback)(void*), void* context) override;
    void Reset() override;
    void PreApplyAllExternalForces(const KePhysicsTimeStep& step) override;
    void OnPostWheelApplyForces(const KePhysicsTimeStep& step) override;

    void Update(float dt);
    void UpdateSteeringGetNoSlip(float dt);
    void UpdateSelfSteer(float dt);
    void UpdateSteering(float dt);

    static KeCarInputLayerSetup ms_defaultSetup;

    KeCar& m_car;
    KeCarInputLayerSetup m_setup;
    float m_fAccelInput = 0.0f;
    float m_fBrakeInput = 0.0f;
    float m_fHandbrakeInput = 0.0f;
    float m_fSteerInput = 0.0f;
    float m_fOwnerValue = 0.0f;
    float m_fAccel = 0.0f;
    float m_fBrake = 0.0f;
    float m_fHandbrake = 0.0f;
    float m_fNoSlipAngle = 0.0f;   // rad
    float m_fSteer = 0.0f;
    float m_fSelfSteer = 0.0f;
    float m_fSteerPosition = 0.0f;
    float m_fLockSpeedMul = 1.0f;
    unsigned int m_bAllowLockReduce = 1;
    unsigned int m_bAllowSelfSteer = 1;
    unsigned int m_bTiltSteer = 0;
    float m_fSavedHandbrakeTorque[4] = {};
    float m_fOwnerValue2 = 0.0f;
    float m_fFullThrottleTime = -1.0f;
};
