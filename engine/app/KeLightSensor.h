#pragma once

#include "engine/app/KeInputDevice.h"
#include "engine/app/linux/KeInputDevice_Platform.h"

// Ambient light level; no source on this platform, so it reads 0. Owned by
// KeInputManager.
class KeLightSensor : public KeInputDevice
{
public:
    KeLightSensor();

    KeInputDevice_Platform m_platform;
    float m_fLevel;
};
