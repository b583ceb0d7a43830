#pragma once

#include "engine/app/KeInputDevice.h"
#include "engine/app/linux/KeInputDevice_Platform.h"

// A mouse record. The game takes the mouse as a finger (the platform shell turns its
// buttons into touches), so this record has no source and stays zero. Owned by
// KeInputManager.
class KeMouse : public KeInputDevice
{
public:
    KeMouse();

    KeInputDevice_Platform m_platform;
    unsigned int m_uButtons[8];
    unsigned int m_uButtonsPrev[8];
    unsigned int m_uJustReleased[8];
    unsigned int m_uJustPressed[8];
    int m_iWheel;
    unsigned int m_uFlags;
    float m_fX, m_fY;
    float m_fPrevX, m_fPrevY;
};
