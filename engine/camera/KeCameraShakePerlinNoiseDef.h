#pragma once

// Tuning of a three-angle noise shake (radians per unit of scale). Plain record in a
// shake or impact Def; game thread.
struct KeCameraShakePerlinNoiseDef
{
    float m_fYawAmplitude = 0.0f;
    float m_fPitchAmplitude = 0.0f;
    float m_fRollAmplitude = 0.0f;
    float m_fPersistence = 0.0f;
    int m_iOctaves = 0;
    float m_fSmoothing = 1.0f;
    float m_fTimeLimit = 0.0f;
    float m_fOffset = 20.0f;
};
