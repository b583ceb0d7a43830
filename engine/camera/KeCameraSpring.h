#pragma once

#include "engine/camera/KeCameraMath.h"

// One-dimensional spring-damper with velocity and position limits, embedded in the
// camera components. Plain state, game thread only.
struct KeCameraSpring
{
    float m_fStiffness = 1.0f;
    float m_fDamping = 1.0f;
    float m_fMaxVelocity = KeCameraMath::k_bigFloat;
    float m_fMaxPosition = KeCameraMath::k_bigFloat;
    float m_fVelocity = 0.0f;
    float m_fPosition = 0.0f;

    // One semi-implicit step towards target. A velocity under 0.01 in size is kept at
    // +-0.01, so a resting spring creeps (tuned behaviour the cameras rely on).
    void UpdateSpring(float dt, float target);
};
