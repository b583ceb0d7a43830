#pragma once

#include "engine/camera/KeCameraComponentAccelDef.h"
#include "engine/camera/KeCameraComponentCollisionDef.h"
#include "engine/camera/KeCameraComponentEulerDef.h"
#include "engine/camera/KeCameraComponentFovDef.h"
#include "engine/camera/KeCameraComponentImpactDef.h"
#include "engine/camera/KeCameraComponentShakeDef.h"
#include "engine/core/KeVector4.h"

// Tuning of a chase camera (offsets in the subject's frame, elevation in radians).
// Owned by its KeCameraChase; the game may overwrite it per camera name. Game thread.
struct KeCameraChaseParams
{
    KeCameraChaseParams();

    KeVector4 m_targetOffset{0.0f, 1.4f, 1.0f, 0.0f};
    float m_fDistanceOffset = -11.0f;
    float m_fBaseElevation = 0.03f;
    float m_fNear = 0.1f;
    float m_fFar = 10000.0f;
    KeCameraComponentFovDef m_fov;
    KeCameraComponentEulerDef m_euler;
    KeCameraComponentAccelDef m_accel;
    KeCameraComponentImpactDef m_impact;
    KeCameraComponentShakeDef m_shake;
    KeCameraComponentCollisionDef m_collision;

    void ExposeSetup(const char* path, unsigned int remove);
};
