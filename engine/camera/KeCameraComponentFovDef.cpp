/*
 * Hands the field of view tuning to KeCameraExpose under a path, one call for each field of the
 * record. The remove flag is passed on unchanged, so this one list serves both values of it.
 */
#include "engine/camera/KeCameraComponentFovDef.h"

#include "engine/camera/KeCameraExpose.h"

void KeCameraComponentFovDef::ExposeSetup(const char* path, unsigned int remove)
{
    using namespace KeCameraExpose;
    Gap(path, "FOV", remove);
    Bool(path, "Enabled", &m_bEnabled, remove);
    F32(path, "fFovBlendSpeed", &m_fFovBlendSpeed, 0, 200, 1, remove);
    F32(path, "fFovAtMinSpeed", &m_fFovAtMinSpeed, 0, 180, 1, remove);
    F32(path, "fFovAtMaxSpeed", &m_fFovAtMaxSpeed, 0, 180, 1, remove);
    F32(path, "fFovMinSpeed", &m_fFovMinSpeed, 0, 200, 1, remove);
    F32(path, "fFovMaxSpeed", &m_fFovMaxSpeed, 0, 200, 1, remove);
    F32(path, "fFovAdjustScaleDistance", &m_fFovAdjustScaleDistance, 0, 1, 0.01f, remove);
}
