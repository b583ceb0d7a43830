/*
 * Advances a private noise time, samples the noise once for each angle, and blends each sample
 * with the angle returned last time. The stored angles and time carry over between calls until
 * Clear.
 */
#include "engine/camera/KeCameraShakePerlinNoiseInstance.h"

#include "engine/camera/KeCameraPerlinNoise.h"

void KeCameraShakePerlinNoiseInstance::Clear()
{
    m_fPrevPitch = m_fPrevYaw = m_fPrevRoll = 0.0f;
    m_fTime = 0.0f;
    m_fDirection = 1.0f;
}

void KeCameraShakePerlinNoiseInstance::Update(const KeCameraShakePerlinNoiseDef& def, float dtNoise, float scale,
                                              float& outYaw, float& outPitch, float& outRoll)
{
    m_fTime += m_fDirection * dtNoise;
    // A limit of zero or less means the time practically never turns back.
    const float limit = def.m_fTimeLimit <= 0.0f ? 1.7014117e37f : def.m_fTimeLimit;
    if (m_fTime > limit) m_fDirection = -1.0f;
    else if (m_fTime < 0.0f) m_fDirection = 1.0f;
    const float p = def.m_fPersistence < 0.0f ? 0.0f : (def.m_fPersistence > 1.0f ? 1.0f : def.m_fPersistence);
    // The three angles read the same noise at one, two and three offsets, which keeps them from
    // moving in step.
    float pitch = KeCameraPerlinNoise::GetPerlinNoise(m_fTime + def.m_fOffset, p, def.m_iOctaves) * def.m_fPitchAmplitude * scale;
    float yaw = KeCameraPerlinNoise::GetPerlinNoise(m_fTime + 2.0f * def.m_fOffset, p, def.m_iOctaves) * def.m_fYawAmplitude * scale;
    float roll = KeCameraPerlinNoise::GetPerlinNoise(m_fTime + 3.0f * def.m_fOffset, p, def.m_iOctaves) * def.m_fRollAmplitude * scale;
    const float s = def.m_fSmoothing;
    // Smoothing is applied per call, not per second: with s = 0.25, a previous 0.4 and a new 0.8
    // give 0.5. A value of 1 takes the new sample at once.
    pitch = (1.0f - s) * m_fPrevPitch + s * pitch;
    yaw = (1.0f - s) * m_fPrevYaw + s * yaw;
    roll = (1.0f - s) * m_fPrevRoll + s * roll;
    m_fPrevPitch = pitch;
    m_fPrevYaw = yaw;
    m_fPrevRoll = roll;
    outYaw = yaw;
    outPitch = pitch;
    outRoll = roll;
}
