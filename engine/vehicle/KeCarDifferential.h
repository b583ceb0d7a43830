#pragma once

#include "engine/vehicle/KeCarDrivelineComponent.h"

// Limited-slip block of a differential setup.
struct KeCarLSDDifferentialSetup
{
    float m_throttleLockingRatio = 0.0f;
    float m_offThrottleLockingRatio = 0.0f;
    float m_speedDifferenceForNoLock = 0.0f;    // rad/s
    float m_speedDifferenceForMaxLock = 0.0f;   // rad/s

    void SetOpen()
    {
        m_throttleLockingRatio = m_offThrottleLockingRatio = 0.0f;
        m_speedDifferenceForNoLock = m_speedDifferenceForMaxLock = 0.0f;
    }
    void SetFullyLocked_2Way(float noLockSpeed, float maxLockSpeed)
    {
        m_throttleLockingRatio = m_offThrottleLockingRatio = 1.0f;
        m_speedDifferenceForNoLock = noLockSpeed;
        m_speedDifferenceForMaxLock = maxLockSpeed;
    }
};

// Type 0: centre differential (final drive ratio, front share); other types: axle.
struct KeCarDifferentialSetup : KeCarLSDDifferentialSetup
{
    unsigned int m_type = 1;
    float m_inertia = 0.01f;
    float m_frontShare = 0.0f;
    float m_finalDriveRatio = 5.76f;
};

// Splits torque between two children with a throttle- and speed-dependent lock.
// Owned by KeCarDriveline; the car writes the drive differential's m_lockFactor.
class KeCarDifferential : public KeCarDrivelineComponent
{
public:
    explicit KeCarDifferential(const char* name) : KeCarDrivelineComponent(name) {}

    void OnCreate(const KeCarDifferentialSetup* setup, KeCarDrivelineComponent* child0, KeCarDrivelineComponent* child1);
    void UpdateSetup() override;
    void CalculateAccelerations(const KePhysicsTimeStep& step) override;
    void CalculateLSD(const KePhysicsTimeStep& step, float Tin, float T0, float T1, float split);

    const KeCarDifferentialSetup* m_pSetup = nullptr;
    float m_lockFactor = 1.0f;
};
