/*
 * Ties the mouse to its platform half and zeroes its buttons, wheel, flags and positions.
 */
#include "engine/app/KeMouse.h"

KeMouse::KeMouse()
    : KeInputDevice(&m_platform), m_platform(this), m_iWheel(0), m_uFlags(0), m_fX(0.0f), m_fY(0.0f), m_fPrevX(0.0f),
      m_fPrevY(0.0f)
{
    for (unsigned int i = 0; i < 8; ++i)
        m_uButtons[i] = m_uButtonsPrev[i] = m_uJustReleased[i] = m_uJustPressed[i] = 0;
}
