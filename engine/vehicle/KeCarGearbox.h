#pragma once

#include "engine/vehicle/KeCarDrivelineComponent.h"

// Gear index: -1 neutral, 0 reverse, 1..m_numGears forward.
struct KeCarGearboxSetup
{
    static constexpr unsigned int k_MAX_GEARS = 8;   // table slots, reverse included

    float m_ratios[k_MAX_GEARS] = {-6.0f, 2.75f, 2.25f, 1.87f, 1.59f, 1.36f, 1.19f, 1.06f};
    float m_inertias[k_MAX_GEARS] = {0.0001f, 0.0004f, 0.0005f, 0.0006f, 0.0007f, 0.0008f, 0.0009f, 0.001f};
    unsigned int m_numGears = 7;
    float m_clutchTimer = 0.05f;      // s, half of a timed shift
    float m_shiftUpRatio = 0.9f;
    float m_shiftDownRatio = 0.7f;
};

// Gear ratios, timed automatic-clutch shifts and automatic gear choice. Owned by
// KeCarDriveline; the car writes m_autoShiftAllowed and m_targetGear each sub-step.
class KeCarGearbox : public KeCarDrivelineComponent
{
public:
    KeCarGearbox() : KeCarDrivelineComponent("Gearbox") {}

    void OnCreate(const KeCarGearboxSetup* setup, KeCarDrivelineComponent* driveDifferential, float maxRpm);
    void UpdateSetup() override;
    void Reset() override;
    void Integrate(const KePhysicsTimeStep& step) override;

    void SetGear(int gear);
    void ChangeGearToAutoClutch(int gear, float halfTime);
    void ChangeGearAutoClutch(int direction);
    unsigned int GetNumGears() const;
    // The gear's shaft speed (rad/s) at an engine rpm; 0 for neutral or an index past the table.
    float GetRotVelAtGear(unsigned int gear, float rpm) const;
    int GetBestGear(float rotationVelocity) const;
    // Ratio of a gear from the table, 0 when the index lies outside it.
    float GetGearRatio(int gear) const;
    int GetGear() const { return m_gear; }

    float m_maxRpm = 0.0f;
    const KeCarGearboxSetup* m_pSetup = nullptr;
    unsigned int m_autoShiftAllowed = 0;
    float m_shiftHalfTime = 0.0f;
    float m_shiftClutch = 0.0f;    // 0 engaged, 1 open
    float m_shiftTimer = 0.0f;
    int m_pendingGear = 0;
    int m_gear = 0;
    int m_targetGear = 100;
    float m_timeSinceShift = 999.0f;

private:
    void UpdateAutomaticGears();
    void UpdateAutoClutchShift(float dt);
};
