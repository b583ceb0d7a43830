#pragma once

#include "engine/camera/KeCameraComponentEulerDef.h"
#include "engine/camera/KeCameraComponentImpactDef.h"
#include "engine/camera/KeCameraComponentShakeDef.h"
#include "engine/core/KeVector4.h"

// Tuning of a body-mounted camera (eye in the subject's frame, focal distance ahead).
// Owned by its KeCameraBonnet; game thread.
struct KeCameraBonnetParams
{
    KeCameraBonnetParams();

    KeVector4 m_position{0.0f, 0.85f, 0.9f, 0.0f};
    float m_fFocalDist = 5.0f;
    float m_fFovDegs = 60.0f;
    float m_fNear = 0.5f;
    float m_fFar = 10000.0f;
    KeCameraComponentEulerDef m_euler;
    KeCameraComponentShakeDef m_shake;
    KeCameraComponentImpactDef m_impact;

    void ExposeSetup(const char* path, unsigned int remove);
};
