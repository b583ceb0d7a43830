#pragma once

#include "engine/app/KeInputDevice.h"
#include "engine/app/linux/KeKeyboard_Platform.h"

// A keyboard's key states indexed by USB HID keyboard usage id (return 40 is OK,
// escape 41 is back and pause, 79 to 82 the arrows). Update runs on the game thread
// and turns the platform's buffer into this frame's, just-pressed and just-released
// entries. Owned by KeInputManager.
class KeKeyboard : public KeInputDevice
{
public:
    static const unsigned int k_KEY_COUNT = 256;

    KeKeyboard();

    void Update() override;

    unsigned int m_uKeys[k_KEY_COUNT];
    unsigned int m_uKeysPrev[k_KEY_COUNT];
    unsigned int m_uJustPressed[k_KEY_COUNT];
    unsigned int m_uJustReleased[k_KEY_COUNT];
    KeKeyboard_Platform m_platform;
};
