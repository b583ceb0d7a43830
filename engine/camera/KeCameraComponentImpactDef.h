#pragma once

#include "engine/camera/KeCameraShakePerlinNoiseDef.h"

// Tuning of the impact kick (spring along the impulse) and its decaying noise turn
// (shake time in seconds, shake angle in degrees). Plain record; game thread.
struct KeCameraComponentImpactDef
{
    float m_fImpulseScale = 0.6f;
    float m_fKickVelocity = 19.0f;
    float m_fSpringStiffness = 51.0f;
    float m_fSpringDamping = 6.5f;
    KeCameraShakePerlinNoiseDef m_noise{1.0f, 1.0f, 1.0f, 0.5f, 2, 1.0f, 0.0f, 20.0f};
    float m_fShakeTime = 0.75f;
    float m_fNoiseSpeed = 1.0f;
    float m_fShakeAngleDegs = 3.0f;
};
