#pragma once

class KeInputDevice_Platform;

// What a device's Open receives.
struct KeInputDeviceCreation
{
    float m_fUpdateRateHz = 60.0f;
    unsigned int m_uIndex = 0;   // a gamepad's player index, 0 otherwise
};

// Base of every input device record. The input manager owns all devices and calls
// Open, Update and Close on the game thread; the base forwards each to the device's
// platform half, which talks to the operating system.
class KeInputDevice
{
public:
    explicit KeInputDevice(KeInputDevice_Platform* pPlatform) : m_pPlatform(pPlatform) {}
    virtual ~KeInputDevice() {}

    virtual void Open(const KeInputDeviceCreation& creation);
    virtual void Update();
    virtual void Close();

protected:
    KeInputDevice_Platform* m_pPlatform;
};
