#pragma once

#include "engine/camera/KeCameraComponentEulerDef.h"
#include "engine/core/KeVector4.h"

// Tuning of the top-down camera: (x offset, y offset, look-ahead, zoom) at the two
// speeds, speeds in mph, angles in degrees. Owned by its KeCameraTopDown; game thread.
struct KeCameraTopDownParams
{
    KeCameraTopDownParams();

    KeVector4 m_atMinSpeed{0.0f, 0.0f, 5.0f, 25.0f};
    KeVector4 m_atMaxSpeed{0.0f, 0.0f, 13.5f, 42.0f};
    float m_fMinSpeedMph = 15.0f;
    float m_fMaxSpeedMph = 60.0f;
    float m_fElevationDegs = 45.0f;
    float m_fRotationDegs = 180.0f;
    float m_fNear = 1.0f;
    float m_fFar = 400.0f;
    float m_fTargetBlendStrength = 1.5f;
    float m_fZoomBlendStrength = 10.0f;
    float m_fHeightBlendStrengthLowering = 10.0f;
    float m_fHeightBlendStrengthRising = 20.0f;
    float m_fFovDegs = 50.0f;
    unsigned int m_bOrientToEuler = 0;
    KeCameraComponentEulerDef m_euler;

    void ExposeSetup(const char* path, unsigned int remove);
};
