#pragma once

#include "engine/app/KeInputDevice.h"
#include "engine/app/linux/KeInputDevice_Platform.h"

// A steering-wheel record; no state and no source on this platform. Owned by
// KeInputManager.
class KeWheel : public KeInputDevice
{
public:
    KeWheel();

    KeInputDevice_Platform m_platform;
};
