#pragma once

#include "engine/app/KeInputDevice.h"

// Linux half of an input device. The base does nothing: devices without a source on
// this platform (mouse, wheel, light sensor) keep their records at zero.
class KeInputDevice_Platform
{
public:
    explicit KeInputDevice_Platform(KeInputDevice* pDevice) : m_pDevice(pDevice) {}
    virtual ~KeInputDevice_Platform() {}

    virtual void Open(const KeInputDeviceCreation&) {}
    virtual void Update() {}
    virtual void Close() {}

protected:
    KeInputDevice* m_pDevice;
};
