#pragma once

#include "engine/core/KeVector4.h"

// Tuning of the smoothed, travel-following camera orientation, its steer and tilt
// roll, in-air hold and look-behind. Lives in a camera's parameter set (which sets its
// defaults); game thread.
struct KeCameraComponentEulerDef
{
    float m_fYawFrameLerpAmount = 0.065f;
    float m_fPitchRollFrameLerpAmount = 0.065f;
    float m_fRollMul = 0.0f;
    float m_fPitchMul = 1.0f;
    float m_fSteeringSpeedForMaxRoll = 30.0f;
    float m_fSteeringRollAngle = 0.0f;
    float m_fSteeringRollRadsSec = 3.0f;
    float m_fTiltRollMul = -0.5f;
    float m_fTiltRollMaxAngle = 25.0f;
    float m_fTiltRollStiffness = 30.0f;
    float m_fTiltRollMul2 = -0.2f;
    float m_fTiltRollMaxAngle2 = 10.0f;
    float m_fTiltRollStiffness2 = 10.0f;
    float m_fVelocityBlend = 0.75f;
    unsigned int m_bInAirHold = 1;
    unsigned int m_bLookBehind = 0;
    KeVector4 m_vLookBehindPos;

    // gapName is "Eulers" for every camera; the top-down camera passes path + "/Eulers".
    void ExposeSetup(const char* path, unsigned int remove);
};
