#pragma once

#include "engine/core/KeCoreDataCurve.h"
#include "engine/vehicle/KeCarDrivelineComponent.h"

// Engine tuning; the torque curve's x limits are the engine's rpm range.
struct KeCarEngineSetup
{
    KeCarEngineSetup();

    float m_revLimiterTime = 0.07f;       // s
    float m_inertia = 0.0518f;            // kg m²
    float m_brakingCoeffRpm = 1.1f;
    float m_brakingCoeffLinear = 0.0f;
    float m_idleRpm = 2000.0f;
    KeCoreDataCurve m_torqueCurve;        // N m by rpm
};

// Root of the driveline: torque from the curve and throttle, friction, idle and rev
// limiter. Owned by KeCarDriveline; game thread only.
class KeCarEngine : public KeCarDrivelineComponent
{
public:
    KeCarEngine() : KeCarDrivelineComponent("Engine") {}

    void OnCreate(const KeCarEngineSetup* setup, KeCarDrivelineComponent* clutch);
    void UpdateSetup() override;
    void Reset() override;
    void Integrate(const KePhysicsTimeStep& step) override;
    virtual void CalcForces(float dt);

    void StartEngine(float delay);
    void StopEngine();
    void CalculateIdleThrottle();
    float TorqueAt(float rpm) const;

    const KeCarEngineSetup* m_pSetup = nullptr;
    float m_frictionTorque = 0.0f;
    float m_fullTorque = 0.0f;
    float m_torque = 0.0f;
    float m_startTimer = 0.0f;
    unsigned int m_running = 0;
    float m_idleThrottle = 0.0f;
    float m_throttle = 0.0f;
    float m_revLimiterTimer = 0.0f;
    float m_minRotationVelocity = 0.0f;   // rad/s
    float m_maxRotationVelocity = 0.0f;   // rad/s
};
