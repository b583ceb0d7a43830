/*
 * Hands the orientation tuning to KeCameraExpose under a path, grouped by gaps, with the remove
 * flag passed on unchanged so that one list serves both values of it.
 */
#include "engine/camera/KeCameraComponentEulerDef.h"

#include "engine/camera/KeCameraExpose.h"

// The tilt fields ending in 2 and m_bInAirHold are not in this list.
// KeCameraComponentEulerInstance picks those tilt fields when the subject's m_uTiltSet is zero, so
// edits made through this list do not affect that case.
void KeCameraComponentEulerDef::ExposeSetup(const char* path, unsigned int remove)
{
    using namespace KeCameraExpose;
    Gap(path, "Eulers", remove);
    F32(path, "fVelocityBlend", &m_fVelocityBlend, 0, 1, 0.01f, remove);
    F32(path, "fPitchRollFrameLerpAmount", &m_fPitchRollFrameLerpAmount, 0, 1, 0.001f, remove);
    F32(path, "fYawFrameLerpAmount", &m_fYawFrameLerpAmount, 0, 1, 0.001f, remove);
    F32(path, "fRollMul", &m_fRollMul, 0, 1, 0.001f, remove);
    F32(path, "fPitchMul", &m_fPitchMul, 0, 1, 0.001f, remove);
    Gap(path, "Steer Roll", remove);
    F32(path, "fSteeringSpeedForMaxRoll", &m_fSteeringSpeedForMaxRoll, 0, 100, 0.1f, remove);
    F32(path, "fSteeringRollAngle", &m_fSteeringRollAngle, -90, 90, 0.5f, remove);
    F32(path, "fSteeringRollRadsSec", &m_fSteeringRollRadsSec, 0, 10, 0.1f, remove);
    Gap(path, "Tilt Roll", remove);
    F32(path, "fTiltRollMul", &m_fTiltRollMul, -2, 2, 0.01f, remove);
    F32(path, "fTiltRollMaxAngle", &m_fTiltRollMaxAngle, 0, 90, 0.5f, remove);
    F32(path, "fTiltRollStiffness", &m_fTiltRollStiffness, 0, 0, 0, remove);
    Gap(path, "Look Behind", remove);
    Bool(path, "bLookBehind", &m_bLookBehind, remove);
    Vector(path, "vLookBehindPos", &m_vLookBehindPos, 0, 0, 0, remove);
}
