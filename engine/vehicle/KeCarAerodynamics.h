#pragma once

#include "engine/core/KeCoreDataCurve.h"
#include "engine/core/KeVector4.h"
#include "engine/vehicle/KeCarComponent.h"

class KePhysicsBody;

struct KeCarAerodynamicsWingSetup
{
    unsigned int m_enabled = 1;
    float m_positionX = 0.0f;   // body space, m
    float m_positionY = 0.0f;
    float m_positionZ = 0.0f;
    float m_dragCoeff = 0.0f;
    float m_liftCoeff = 0.0f;
    float m_angle = 0.0f;       // degrees
};

struct KeCarAerodynamicsSetup
{
    KeCarAerodynamicsSetup();

    KeCarAerodynamicsWingSetup m_frontWing;
    KeCarAerodynamicsWingSetup m_rearWing;
    float m_chassisDragZ = 0.3f;
    float m_chassisDragY = 1.4f;
    float m_chassisDragX = 1.4f;
    unsigned int m_chassisDragAlongVelocity = 0;
};

// Wing drag and lift at the two wing positions and chassis drag, once per sub-step.
// Owned by KeCar; game thread only. The scales may be changed by the game and by
// KeCarInAir (m_rearOffsetScale).
class KeCarAerodynamics : public KeCarComponent
{
public:
    KeCarAerodynamics();

    void OnCreate(const KeCarAerodynamicsSetup* setup, KePhysicsBody* body);
    void UpdateSetup() override { CalcDragCoeffMultipleCurves(); }
    void Reset() override;
    void ApplyForces();
    void GetDragForcesLocalOnWing(const KeCarAerodynamicsWingSetup& wing, const KeVector4& localVelocity,
                                  KeVector4& outDrag, KeVector4& outLift, float airDensity) const;
    void CalcDragCoeffMultipleCurves();

    const KeCarAerodynamicsSetup* m_pSetup = nullptr;
    KePhysicsBody* m_pBody = nullptr;
    KeVector4 m_wingForce[2];
    KeVector4 m_chassisForce;
    KeCoreDataCurve m_dragShape;
    KeCoreDataCurve m_liftShape;
    float m_airSpeedScale = 1.0f;
    float m_dragScale = 1.0f;
    float m_rearOffsetScale = 1.0f;

private:
    void UpdateWing(const KeCarAerodynamicsWingSetup& wing, float airDensity, unsigned int index);
};
