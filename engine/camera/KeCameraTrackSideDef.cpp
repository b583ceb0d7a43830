/*
 * Hands the addresses of the trackside camera's own tuning floats to the expose helpers under the
 * caller's path, passing remove through unchanged so that adding and removing walk one list.
 */
#include "engine/camera/KeCameraTrackSideDef.h"

#include "engine/camera/KeCameraExpose.h"

// m_collision and m_shake are not listed here, so this call leaves their settings unexposed.
void KeCameraTrackSideDef::ExposeSetup(const char* path, unsigned int remove)
{
    using namespace KeCameraExpose;
    Gap(path, "General", remove);
    F32(path, "fMinTimeOnCamera", &m_fMinTimeOnCamera, 0.1f, 10, 0.01f, remove);
    F32(path, "fSubjectWidthMul", &m_fSubjectWidthMul, 0.1f, 10, 0.01f, remove);
    F32(path, "fMinFov", &m_fMinFov, 1, 90, 1, remove);
    F32(path, "fMaxFov", &m_fMaxFov, 1, 90, 1, remove);
    F32(path, "fNewCameraMinSubjectDist", &m_fNewCameraMinSubjectDist, 0, 100, 1, remove);
    F32(path, "fShakeFalloffPerSec", &m_fShakeFalloffPerSec, 0.1f, 10, 0.01f, remove);
    F32(path, "fNear", &m_fNear, 0.1f, 10, 0.01f, remove);
    F32(path, "fFar", &m_fFar, 1, 10000, 1, remove);
    F32(path, "fTargetOffsetY", &m_fTargetOffsetY, 0, 10, 0.01f, remove);
}
