#pragma once

#include "engine/vehicle/KeCarClutch.h"
#include "engine/vehicle/KeCarComponent.h"
#include "engine/vehicle/KeCarDifferential.h"
#include "engine/vehicle/KeCarEngine.h"
#include "engine/vehicle/KeCarGearbox.h"

class KeCarWheel;

struct KeCarDrivelineSetup
{
    KeCarDifferentialSetup m_frontDifferential;
    KeCarDifferentialSetup m_rearDifferential;
    KeCarDifferentialSetup m_driveDifferential;
    KeCarClutchSetup m_clutch;
    KeCarEngineSetup m_engine;
    KeCarGearboxSetup m_gearbox;
    float m_autoClutchRatio = 0.3f;
};

// The car's driveline: engine -> clutch -> gearbox -> drive differential -> front and
// rear axle differentials -> the four wheels. Owns the inner components (not the
// wheels). Owned by KeCar; game thread only.
class KeCarDriveline : public KeCarComponent
{
public:
    KeCarDriveline();

    void OnCreate(KeCarWheel* const wheels[4], const KeCarDrivelineSetup* setup);
    void UpdateSetup() override;
    void Reset() override;
    void ClearAccelerations();
    void Integrate(const KePhysicsTimeStep& step);
    float GetRatioToDriveDiff(unsigned int inverse) const;
    void CalcEngineAutoClutch();

    KeCarEngine& GetEngine() { return m_engine; }
    KeCarGearbox& GetGearbox() { return m_gearbox; }
    KeCarClutch& GetClutch() { return m_clutch; }

    const KeCarDrivelineSetup* m_pSetup = nullptr;
    KeCarDrivelineComponent* m_pRoot = nullptr;
    KeCarEngine m_engine;
    KeCarGearbox m_gearbox;
    KeCarDifferential m_frontDifferential;
    KeCarDifferential m_rearDifferential;
    KeCarDifferential m_driveDifferential;
    KeCarClutch m_clutch;
};
