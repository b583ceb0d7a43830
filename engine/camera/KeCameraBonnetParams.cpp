/*
 * Sets the euler and shake defaults of a body-mounted camera and registers the mount position,
 * focal distance and lens values for tuning. The nested euler, shake and impact values get no
 * entries here.
 */
#include "engine/camera/KeCameraBonnetParams.h"

#include "engine/camera/KeCameraExpose.h"

KeCameraBonnetParams::KeCameraBonnetParams()
{
    // KeCameraBonnet sets this back to 0 in its constructor, so the 1 holds for parameters built
    // on their own.
    m_euler.m_bInAirHold = 1;
    m_shake.m_fMinSpeed = 50.0f;
    m_shake.m_fMaxSpeed = 130.0f;
    m_shake.m_fNoiseSpeed = 50.0f;
    m_shake.m_fMaxAngleDegs = 1.2f;
    m_shake.m_fPivotDistance = 2.0f;
    // Filled by position, so the order must follow the struct's fields.
    m_shake.m_noise = KeCameraShakePerlinNoiseDef{0.6f, 0.3f, 1.0f, 0.16f, 3, 0.6f, 0.0f, 20.0f};
}

void KeCameraBonnetParams::ExposeSetup(const char* path, unsigned int remove)
{
    using namespace KeCameraExpose;
    Gap(path, "General", remove);
    F32(path, "PositionX", &m_position.x, -5, 5, 0.01f, remove);
    F32(path, "PositionY", &m_position.y, -5, 5, 0.01f, remove);
    F32(path, "PositionZ", &m_position.z, -5, 5, 0.01f, remove);
    F32(path, "FocalDist", &m_fFocalDist, 0, 50, 0.01f, remove);
    F32(path, "FOV", &m_fFovDegs, 0, 90, 1, remove);
    F32(path, "Near", &m_fNear, 0, 2, 0.01f, remove);
    F32(path, "Far", &m_fFar, 0, 10000, 1, remove);
}
