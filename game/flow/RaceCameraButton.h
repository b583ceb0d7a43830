#pragma once

class KeGamepad;
class KeKeyboard;

// The race's camera button: the player asks for the next camera the product
// lets them choose. A game controller's camera button (button 8 of its
// button word, Y) counts the frame it goes down. The Linux keyboard adds C,
// which, like the driving keys, counts once it has been held for two input
// updates, and then once per press.
//
// Owned by the game while a race runs; game thread.
class RaceCameraButton
{
public:
    // USB HID usage code of the keyboard's camera key (C).
    static const unsigned int k_KEY_CAMERA = 6;
    // Seconds the view blends to the next camera over.
    static constexpr float k_BLEND_SECONDS = 0.3f;

    // 1 when this frame's input presses the camera button on any of the
    // devices (null with a count of 0 allowed); call once per input update.
    unsigned int Update(const KeKeyboard* const* keyboards, unsigned int keyboardCount,
                        const KeGamepad* const* gamepads, unsigned int gamepadCount);
    void Reset() { m_uKeyHeld = 0; }

private:
    unsigned int m_uKeyHeld = 0;  // the key already counted for the press now held
};
