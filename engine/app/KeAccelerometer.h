#pragma once

#include "engine/app/KeInputDevice.h"
#include "engine/app/linux/KeAccelerometer_Platform.h"

// The device's tilt sensor. Update (game thread) takes the last raw report, maps it
// into the screen's frame and derives pitch and roll; without a sensor, or while the
// car's control scheme has not enabled it, everything stays zero.
class KeAccelerometer : public KeInputDevice
{
public:
    KeAccelerometer();

    void Update() override;

    // Normalises (x, y, z) when longer than 1e-7 and writes pitch = -sign(y) acos(z),
    // roll = -asin(x), in radians; sign(y) is +1 for y >= 0.
    static void ComputeTilt(float& ioX, float& ioY, float& ioZ, float& outPitch, float& outRoll);

    KeAccelerometer_Platform m_platform;
    float m_fX, m_fY, m_fZ;
    float m_fPitch, m_fRoll;
    unsigned int m_uEnabled;
};
