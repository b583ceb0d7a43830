/*
 * Registers the acceleration tuning in three groups that match the three update methods of
 * KeCameraComponentAccelInstance, which take their limits and rates from these values.
 */
#include "engine/camera/KeCameraComponentAccelDef.h"

#include "engine/camera/KeCameraExpose.h"

void KeCameraComponentAccelDef::ExposeSetup(const char* path, unsigned int remove)
{
    using namespace KeCameraExpose;
    Gap(path, "Spring", remove);
    Bool(path, "SpringEnabled", &m_bSpringEnabled, remove);
    Bool(path, "SpringButtons", &m_bSpringButtons, remove);
    F32(path, "fDistStrength", &m_fDistStrength, 0, 100, 0.1f, remove);
    F32(path, "fDistMaxDist", &m_fDistMaxDist, 0, 3, 0.01f, remove);
    // Entered as a negative number and negated in use: -0.25 lets the eye come up to 0.25 nearer
    // under braking.
    F32(path, "fDistMinDist", &m_fDistMinDist, -3, 0, 0.01f, remove);
    F32(path, "fWantedDistMulAccel", &m_fWantedDistMulAccel, 0, 1, 0.01f, remove);
    F32(path, "fWantedDistMulDecel", &m_fWantedDistMulDecel, 0, 1, 0.01f, remove);
    // Speed in mph at which the pull under acceleration has faded to nothing; 0 switches the fade
    // off.
    F32(path, "fWantedDistMaxMulSpeedAccel", &m_fWantedDistMaxMulSpeedAccel, 0, 100, 1, remove);
    F32(path, "fHeightAdjust", &m_fHeightAdjust, -1, 1, 0.01f, remove);
    F32(path, "fPitchAdjust", &m_fPitchAdjust, -1, 1, 0.01f, remove);
    Gap(path, "Jump", remove);
    Bool(path, "JumpEnabled", &m_bJumpEnabled, remove);
    F32(path, "fOnGroundHeightBlendSpeed", &m_fOnGroundHeightBlendSpeed, 0, 50, 0.5f, remove);
    F32(path, "fOffGroundRisingBlendSpeed", &m_fOffGroundRisingBlendSpeed, 0, 50, 0.5f, remove);
    F32(path, "fOffGroundFallingBlendSpeed", &m_fOffGroundFallingBlendSpeed, 0, 50, 0.5f, remove);
    F32(path, "fInterpolateBlendSpeedPsTakeOff", &m_fInterpolateBlendSpeedPsTakeOff, 0, 50, 0.5f, remove);
    F32(path, "fInterpolateBlendSpeedPsLanding", &m_fInterpolateBlendSpeedPsLanding, 0, 50, 0.5f, remove);
    Gap(path, "Distance", remove);
    Bool(path, "DistanceEnabled", &m_bDistanceEnabled, remove);
    // Both speeds are in mph; a maximum at or below the minimum gives a hard step at the maximum
    // instead of a ramp.
    F32(path, "fDistanceMinSpeed", &m_fDistanceMinSpeed, 0, 200, 1, remove);
    F32(path, "fDistanceMaxSpeed", &m_fDistanceMaxSpeed, 0, 200, 1, remove);
    F32(path, "fDistanceAtMaxSpeed", &m_fDistanceAtMaxSpeed, 0, 5, 0.01f, remove);
    F32(path, "fDistancePowerBlend", &m_fDistancePowerBlend, 1, 10, 0.1f, remove);
    Bool(path, "DistanceCosBlend", &m_bDistanceCosBlend, remove);
}
