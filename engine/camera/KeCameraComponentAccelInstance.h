/*
 * Keeps the state that has to last from one camera update to the next, while the tuning and the
 * shared update data are passed into each call. The update methods take the caller's vectors by
 * reference and can change them in place.
 */
#pragma once

#include "engine/camera/KeCameraComponentAccelDef.h"
#include "engine/camera/KeCameraComponentCommon.h"
#include "engine/camera/KeCameraSpring.h"
#include "engine/core/KeVector4.h"

// Acceleration swing, jump lag and speed pull-in state of one camera. Lives inside
// its camera; game thread.
struct KeCameraComponentAccelInstance
{
    float m_fLastSpeed = 0.0f;
    // Carries motion between updates, so it belongs to one camera.
    KeCameraSpring m_spring;
    float m_fSmoothedHeight = 0.0f;
    float m_fHeightBlendRate = 0.0f;

    void UpdateDistance(const KeCameraComponentCommon& common, KeVector4& ioOffset, const KeCameraComponentAccelDef& def);
    void UpdateJumpHeightOffset(const KeCameraComponentCommon& common, KeVector4& ioPosition, KeVector4& ioReference,
                                const KeCameraComponentAccelDef& def);
    void UpdatePositionAcceleration(const KeCameraComponentCommon& common, KeVector4& ioPosition, KeVector4& ioTarget,
                                    const KeCameraComponentAccelDef& def);
};
