/*
 * Each update moves the current buttons and analog values into the previous set and clears them
 * before the base forwards to the platform half. With m_uMotion set, tilt is then worked out from
 * the motion slots.
 */
#include "engine/app/KeGamepad.h"

#include "engine/app/KeAccelerometer.h"

KeGamepad::KeGamepad()
    : KeInputDevice(&m_platform), m_platform(this), m_uButtons(0), m_uButtonsPrev(0), m_uRemote(0),
      m_uMotion(0), m_uEnabled(1)
{
    for (unsigned int i = 0; i < eAnalog_Count; ++i)
    {
        m_fValues[i] = 0.0f;
        m_fValuesPrev[i] = 0.0f;
        m_fDeadZones[i] = 0.15f;
    }
}

void KeGamepad::Update()
{
    // Copying must precede clearing, since GetIsJustPressed compares both sets.
    m_uButtonsPrev = m_uButtons;
    m_uButtons = 0;
    for (unsigned int i = 0; i < eAnalog_Count; ++i)
    {
        m_fValuesPrev[i] = m_fValues[i];
        m_fValues[i] = 0.0f;
    }

    KeInputDevice::Update();

    if (m_uMotion)
    {
        KeAccelerometer::ComputeTilt(m_fValues[eAnalog_MotionX], m_fValues[eAnalog_MotionY], m_fValues[eAnalog_MotionZ],
                                     m_fValues[eAnalog_TiltPitch], m_fValues[eAnalog_TiltRoll]);
    }
}
