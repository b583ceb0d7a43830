#pragma once

#include "engine/core/KeCoreDataCurve.h"
#include "engine/core/KeVector4.h"
#include "engine/vehicle/KeCarAerodynamics.h"
#include "engine/vehicle/KeCarDriveline.h"
#include "engine/vehicle/KeCarSuspension.h"
#include "engine/vehicle/KeCarWheel.h"

class KeTyreModelBaseSetup;
class KeTyreModelBrushSetup;

// A car's complete tunable setup; the constructor holds the engine defaults. Filled
// by the game's vehicle layer (presets, then per-car values) before KeCar::OnCreate
// and tuned at run time through KeCarPresets::ExposeCarSetup. Plain data.
struct KeCarSetup
{
    KeCarSetup();

    // 1 when every number the car reads is finite and the mass is above zero.
    unsigned int IsValid() const;

    KeVector4 m_centreOfMass{0.0f, 0.175f, -0.56f, 0.0f};
    KeVector4 m_inertiaTensor{1.02f, 2.03f, 0.175f, 0.0f};    // per unit mass
    KeVector4 m_collisionBoxMin{-0.8f, 0.125f, -2.3f, 0.0f};
    KeVector4 m_collisionBoxMax{0.8f, 1.0f, 2.2f, 0.0f};
    float m_maxSteerAngle = 12.5f;          // degrees
    float m_ackermann = 1.0f;
    float m_tcsSlipMul = 1.5f;
    float m_mass = 630.0f;                  // kg
    float m_restitution = 0.0f;
    float m_friction = 0.25f;
    unsigned int m_integrationSubSteps = 12;
    unsigned int m_wheelIgnoreFlags = 0;
    unsigned int m_collisionGroup = 1;
    unsigned int m_collisionMask = 0xFFFFFFFFu;
    float m_brakeBias = 0.5f;               // front share
    KeCoreDataCurve m_maxHandbrakeSlipRatioAtSpeed;   // by mph
    KeCarSuspensionSetup m_suspensions[4];
    KeCarWheelSetup m_wheels[4];
    KeCarDrivelineSetup m_driveline;
    KeCarAerodynamicsSetup m_aerodynamics;
    KeTyreModelBaseSetup* m_pFrontTyre;
    KeTyreModelBaseSetup* m_pRearTyre;
};

// Default tyres of every new KeCarSetup; live for the whole program.
extern KeTyreModelBrushSetup k_DEFAULT_TYRE_SETUP_FRONT;
extern KeTyreModelBrushSetup k_DEFAULT_TYRE_SETUP_REAR;
