#include "game/flow/RaceCameraButton.h"

#include "engine/app/KeGamepad.h"
#include "engine/app/KeKeyboard.h"

unsigned int RaceCameraButton::Update(const KeKeyboard* const* keyboards, unsigned int keyboardCount,
                                      const KeGamepad* const* gamepads, unsigned int gamepadCount)
{
    unsigned int pressed = 0;
    unsigned int held = 0;
    for (unsigned int i = 0; i < keyboardCount; ++i)
    {
        const KeKeyboard* keyboard = keyboards[i];
        if (keyboard && keyboard->m_uKeys[k_KEY_CAMERA] != 0 && keyboard->m_uKeysPrev[k_KEY_CAMERA] != 0)
            held = 1;
    }
    // A one-update tap is a bounce; a held key changes the camera once, not
    // every frame it stays down.
    if (held && !m_uKeyHeld)
        pressed = 1;
    m_uKeyHeld = held;
    for (unsigned int i = 0; i < gamepadCount; ++i)
    {
        if (gamepads[i] && gamepads[i]->GetIsJustPressed(KeGamepad::eButton_Y))
            pressed = 1;
    }
    return pressed;
}
