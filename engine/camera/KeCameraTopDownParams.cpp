/*
 * Adjusts the Euler component's defaults for this camera and registers the tuning fields under the
 * caller's path, with the Euler fields in a group of their own. The registered addresses point
 * into this record, and the remove value goes unchanged to each call.
 */
#include "engine/camera/KeCameraTopDownParams.h"

#include "engine/camera/KeCameraExpose.h"

#include <string>

KeCameraTopDownParams::KeCameraTopDownParams()
{
    m_euler.m_fYawFrameLerpAmount = 0.035f;
    m_euler.m_fPitchRollFrameLerpAmount = 0.035f;
    m_euler.m_fVelocityBlend = 1.0f;
    m_euler.m_bInAirHold = 0;
}

void KeCameraTopDownParams::ExposeSetup(const char* path, unsigned int remove)
{
    using namespace KeCameraExpose;
    Gap(path, "Target", remove);
    // Look-ahead and zoom are the z and w parts of the two speed vectors; their x and y offsets
    // are not registered and can only be set in code.
    F32(path, "Look Ahead At Min Speed", &m_atMinSpeed.z, 0, 100, 0.1f, remove);
    F32(path, "Look Ahead At Max Speed", &m_atMaxSpeed.z, 0, 100, 0.1f, remove);
    F32(path, "Zoom At Min Speed", &m_atMinSpeed.w, 0, 100, 0.1f, remove);
    F32(path, "Zoom At Max Speed", &m_atMaxSpeed.w, 0, 100, 0.1f, remove);
    // If this reaches or passes the maximum speed, the ramp in KeCameraTopDown becomes a jump at
    // the maximum.
    F32(path, "Min Speed MPH", &m_fMinSpeedMph, 0, 100, 0.1f, remove);
    F32(path, "Max Speed MPH", &m_fMaxSpeedMph, 0, 100, 0.1f, remove);
    Gap(path, "TargetBlend", remove);
    F32(path, "Target Blend Strength", &m_fTargetBlendStrength, 0, 100, 0.1f, remove);
    F32(path, "Zoom Blend Strength", &m_fZoomBlendStrength, 0, 100, 0.1f, remove);
    F32(path, "Height Blend Strength Lowering", &m_fHeightBlendStrengthLowering, 0, 100, 0.1f, remove);
    F32(path, "Height Blend Strength Rising", &m_fHeightBlendStrengthRising, 0, 100, 0.1f, remove);
    Gap(path, "Angle", remove);
    F32(path, "Elevation Degs", &m_fElevationDegs, 0, 90, 1, remove);
    F32(path, "Rotation Degs", &m_fRotationDegs, 0, 360, 1, remove);
    Bool(path, "Orient To Euler", &m_bOrientToEuler, remove);
    Gap(path, "Camera", remove);
    F32(path, "Near", &m_fNear, 0, 100, 0.01f, remove);
    F32(path, "Far", &m_fFar, 0, 10000, 0.01f, remove);
    F32(path, "Fov Degs", &m_fFovDegs, 0, 180, 1, remove);
    // A std::string must not be built from null, so a null path becomes an empty prefix. The path
    // "A" gives "A/Eulers", and that text is valid only during the call below.
    const std::string base = path ? path : "";
    m_euler.ExposeSetup((base + "/Eulers").c_str(), remove);
}
