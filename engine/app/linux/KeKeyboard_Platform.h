#pragma once

#include "engine/app/linux/KeInputDevice_Platform.h"

#include <mutex>

class KeKeyboard;

// Linux half of a keyboard. SDL scancodes are the USB HID usage ids the game reads,
// so key events (main thread) land in the buffer unchanged. A key pressed and
// released between two game frames still counts as down for one frame, so a quick
// tap of return or escape is never lost.
class KeKeyboard_Platform : public KeInputDevice_Platform
{
public:
    explicit KeKeyboard_Platform(KeKeyboard* pKeyboard);

    void Open(const KeInputDeviceCreation& creation) override;

    // Main thread.
    void OnKey(unsigned int usageId, unsigned int down);
    // Game thread: writes this frame's states (256 entries) and forgets the taps.
    void TakeKeys(unsigned int* outKeys);

    std::mutex m_mutex;
    unsigned char m_held[256];
    unsigned char m_tapped[256];
};
