#pragma once

#include "engine/vehicle/KeCarDrivelineComponent.h"

struct KeCarClutchSetup
{
    float m_maxTorque = 950.0f;          // N m
    float m_inertia = 0.0085f;           // kg m²
    float m_launchMinRpmRatio = 0.5f;    // share of max rpm where a launch starts biting
    float m_launchMaxRpmRatio = 0.95f;   // share of max rpm of full bite
};

// Couples the engine to the gearbox with a torque limit; opened by the pedal, by the
// automatic clutch at low revs and during shifts. Owned by KeCarDriveline; game thread.
class KeCarClutch : public KeCarDrivelineComponent
{
public:
    KeCarClutch() : KeCarDrivelineComponent("Clutch") {}

    void OnCreate(const KeCarClutchSetup* setup, KeCarDrivelineComponent* gearbox, float maxRpm);
    void UpdateSetup() override;
    void Reset() override;
    void SetRotationVelocity(float velocity, unsigned int flags) override;
    void CalculateAccelerations(const KePhysicsTimeStep& step) override;
    void UpdateFrameClutchValue(float dt);

    const KeCarClutchSetup* m_pSetup = nullptr;
    unsigned int m_slipping = 0;
    unsigned int m_needsUpdate = 1;
    float m_engagement = 0.0f;   // 0 open, 1 closed
    float m_pedal = 0.0f;        // 1 = pedal fully down
    float m_autoClutch = 1.0f;   // 1 = open
    float m_launchThrottle = 0.0f;
    float m_maxRpm = 0.0f;

private:
    void UpdateClutchInternal(float dt, unsigned int engineSide);
    KeCarDrivelineComponent* Root();
};
