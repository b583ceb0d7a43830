#pragma once

#include "engine/camera/KeCameraComponentCommon.h"
#include "engine/camera/KeCameraComponentShakeDef.h"
#include "engine/camera/KeCameraShakePerlinNoiseInstance.h"
#include "engine/core/KeMatrix4.h"

// Speed shake: swings a camera transform about a point ahead of it by noise angles
// that grow with speed. Lives inside its camera; game thread.
struct KeCameraComponentShakeInstance
{
    KeCameraShakePerlinNoiseInstance m_noise;

    void UpdateSpeedShake(const KeCameraComponentCommon& common, KeMatrix4& ioCamera, const KeCameraComponentShakeDef& def);

    // R = Ry(yaw) Rx(pitch) Rz(roll) as rows (fourth row and column of the identity).
    static KeMatrix4 MakeShakeRotation(float yaw, float pitch, float roll);
};
