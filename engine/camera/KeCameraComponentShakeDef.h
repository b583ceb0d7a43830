#pragma once

#include "engine/camera/KeCameraShakePerlinNoiseDef.h"

// Tuning of the speed shake: mph range, noise time per second, maximum angle in
// degrees, pivot distance ahead of the camera. Plain record; game thread.
struct KeCameraComponentShakeDef
{
    float m_fMinSpeed = 0.0f;
    float m_fMaxSpeed = 0.0f;
    float m_fNoiseSpeed = 0.0f;
    float m_fMaxAngleDegs = 0.0f;
    float m_fPivotDistance = 0.0f;
    KeCameraShakePerlinNoiseDef m_noise;
};
