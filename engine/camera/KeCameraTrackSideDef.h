/*
 * Holds the trackside camera's starting values as plain fields, which ExposeSetup passes on by
 * address, beside the nested collision and shake settings.
 */
#pragma once

#include "engine/camera/KeCameraComponentCollisionDef.h"
#include "engine/camera/KeCameraComponentShakeDef.h"

// Tuning of the trackside camera (seconds, degrees, metres). Owned by its
// KeCameraTrackSide; game thread.
struct KeCameraTrackSideDef
{
    float m_fMinTimeOnCamera = 2.5f;
    float m_fSubjectWidthMul = 2.5f;
    float m_fMinFov = 10.0f;
    float m_fMaxFov = 35.0f;
    float m_fTargetOffsetY = 0.0f;
    float m_fNewCameraMinSubjectDist = 10.0f;
    float m_fShakeFalloffPerSec = 0.75f;
    float m_fNear = 0.5f;
    float m_fFar = 2000.0f;
    KeCameraComponentCollisionDef m_collision;
    // These values are matched by position, so their order must follow the shake def's own.
    KeCameraComponentShakeDef m_shake{0.0f, 1.0f, 60.0f, 4.0f, 6.0f, {0.1f, 0.3f, 0.8f, 0.1f, 2, 0.6f, 0.0f, 20.0f}};

    void ExposeSetup(const char* path, unsigned int remove);
};
