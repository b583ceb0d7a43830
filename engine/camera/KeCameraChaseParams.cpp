/*
 * Holds the chase camera's starting values and registers its tuning: general entries under the
 * given path, then the fov, euler and acceleration groups under subpaths. Impact, shake and
 * collision are not registered here.
 */
#include "engine/camera/KeCameraChaseParams.h"

#include "engine/camera/KeCameraExpose.h"

#include <string>

KeCameraChaseParams::KeCameraChaseParams()
{
    m_fov.m_bEnabled = 1;
    // KeCameraChase lowers this to 45 in its constructor, so 55 applies to parameters built on
    // their own.
    m_fov.m_fFovAtMinSpeed = 55.0f;
    m_fov.m_fFovMinSpeed = 40.0f;
    m_fov.m_fFovAtMaxSpeed = 65.0f;
    m_fov.m_fFovMaxSpeed = 120.0f;
    m_fov.m_fFovBlendSpeed = 40.0f;
    m_fov.m_fFovAdjustScaleDistance = 0.25f;
    m_euler.m_bInAirHold = 1;
    m_shake.m_fMinSpeed = 50.0f;
    m_shake.m_fMaxSpeed = 130.0f;
    m_shake.m_fNoiseSpeed = 0.0f;
    m_shake.m_fMaxAngleDegs = 0.6f;
    m_shake.m_fPivotDistance = 2.0f;
    m_shake.m_noise = KeCameraShakePerlinNoiseDef{0.35f, 0.12f, 1.0f, 0.16f, 3, 1.0f, 0.0f, 20.0f};
}

void KeCameraChaseParams::ExposeSetup(const char* path, unsigned int remove)
{
    using namespace KeCameraExpose;
    Gap(path, "General", remove);
    F32(path, "TargetX", &m_targetOffset.x, -5, 5, 0.01f, remove);
    F32(path, "TargetY", &m_targetOffset.y, -5, 5, 0.01f, remove);
    F32(path, "TargetZ", &m_targetOffset.z, -5, 5, 0.01f, remove);
    F32(path, "DistanceOffset", &m_fDistanceOffset, -30, 30, 0.05f, remove);
    F32(path, "BaseElevation", &m_fBaseElevation, -1, 1, 0.01f, remove);
    F32(path, "Near", &m_fNear, 0, 2, 0.01f, remove);
    F32(path, "Far", &m_fFar, 0, 10000, 1, remove);
    const std::string base = path ? path : "";
    // The joined string is a temporary that dies after this call, so the callee must copy a path
    // it wants to keep.
    m_fov.ExposeSetup((base + "/Fov").c_str(), remove);
    m_euler.ExposeSetup((base + "/Euler").c_str(), remove);
    m_accel.ExposeSetup((base + "/Accel").c_str(), remove);
}
