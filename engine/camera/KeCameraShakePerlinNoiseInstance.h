#pragma once

#include "engine/camera/KeCameraShakePerlinNoiseDef.h"

// Three smoothed noise angles wandering over a noise time that runs back and forth
// between 0 and the Def's limit. Lives in a shake component; game thread.
struct KeCameraShakePerlinNoiseInstance
{
    float m_fPrevPitch = 0.0f;
    float m_fPrevYaw = 0.0f;
    float m_fPrevRoll = 0.0f;
    float m_fTime = 0.0f;
    float m_fDirection = 1.0f;

    void Clear();
    void Update(const KeCameraShakePerlinNoiseDef& def, float dtNoise, float scale, float& outYaw, float& outPitch,
                float& outRoll);
};
