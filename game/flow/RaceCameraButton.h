#pragma once

class KeKeyboard;

// The Linux keyboard's camera key (C): the player asks for the next camera the
// product lets them choose. Like the driving keys it counts once it has been
// held for two input updates, and then once per press. (A game controller's
// camera button belongs to the HUD's race information, which shows the
// on-screen camera button beside it.)
//
// Owned by the race mode while a race runs; game thread.
class RaceCameraButton
{
public:
    // USB HID usage code of the keyboard's camera key (C).
    static const unsigned int k_KEY_CAMERA = 6;
    // Seconds the view blends to the next camera over.
    static constexpr float k_BLEND_SECONDS = 0.3f;

    // 1 when this frame's input presses the camera key on any of the
    // keyboards (null with a count of 0 allowed); call once per input update.
    unsigned int Update(const KeKeyboard* const* keyboards, unsigned int keyboardCount);
    void Reset() { m_uKeyHeld = 0; }

private:
    unsigned int m_uKeyHeld = 0;  // the key already counted for the press now held
};
