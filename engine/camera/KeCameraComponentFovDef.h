#pragma once

// Tuning of the speed-widened field of view (degrees, mph, per second, factor).
// Lives in a camera's parameter set; game thread.
struct KeCameraComponentFovDef
{
    unsigned int m_bEnabled = 1;
    float m_fFovAtMinSpeed = 45.0f;
    float m_fFovMinSpeed = 40.0f;
    float m_fFovAtMaxSpeed = 65.0f;
    float m_fFovMaxSpeed = 120.0f;
    float m_fFovBlendSpeed = 40.0f;
    float m_fFovAdjustScaleDistance = 0.25f;

    void ExposeSetup(const char* path, unsigned int remove);
};
