#include "engine/app/KeAccelerometer.h"

#include <cmath>

KeAccelerometer::KeAccelerometer()
    : KeInputDevice(&m_platform), m_platform(this), m_fX(0.0f), m_fY(0.0f), m_fZ(0.0f), m_fPitch(0.0f), m_fRoll(0.0f),
      m_uEnabled(0)
{
}

void KeAccelerometer::Update()
{
    KeInputDevice::Update();
    float ax, ay, az;
    m_platform.GetRaw(ax, ay, az);
    // No report yet (no sensor, or tilt not enabled): the tilt stays zero.
    if (ax == 0.0f && ay == 0.0f && az == 0.0f)
    {
        m_fX = m_fY = m_fZ = m_fPitch = m_fRoll = 0.0f;
        return;
    }
    // The screen frame differs from the sensor's; this table is the sensor-report
    // mapping, not AdjustAccelForOrientation's (which serves gamepad motion).
    switch (m_platform.m_uOrientation)
    {
    case 5: m_fX = -ay; m_fY = -az; m_fZ = -ax; break;
    case 2: m_fX = -az; m_fY = ax; m_fZ = ay; break;
    case 6: m_fX = -az; m_fY = -ax; m_fZ = -ay; break;
    default: m_fX = ay; m_fY = az; m_fZ = ax; break;
    }
    ComputeTilt(m_fX, m_fY, m_fZ, m_fPitch, m_fRoll);
}

void KeAccelerometer::ComputeTilt(float& ioX, float& ioY, float& ioZ, float& outPitch, float& outRoll)
{
    float len = std::sqrt(ioX * ioX + ioY * ioY + ioZ * ioZ);
    if (len > 1e-7f)
    {
        ioX /= len;
        ioY /= len;
        ioZ /= len;
    }
    // Clamp before the inverse trig: a vector shorter than 1e-7 is left as it is and
    // rounding can push a component a hair past 1.
    float z = ioZ < -1.0f ? -1.0f : (ioZ > 1.0f ? 1.0f : ioZ);
    float x = ioX < -1.0f ? -1.0f : (ioX > 1.0f ? 1.0f : ioX);
    float sign = ioY >= 0.0f ? 1.0f : -1.0f;
    outPitch = -sign * std::acos(z);
    outRoll = -std::asin(x);
}
