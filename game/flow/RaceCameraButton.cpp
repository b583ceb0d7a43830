#include "game/flow/RaceCameraButton.h"

#include "engine/app/KeKeyboard.h"

unsigned int RaceCameraButton::Update(const KeKeyboard* const* keyboards, unsigned int keyboardCount)
{
    unsigned int held = 0;
    for (unsigned int i = 0; i < keyboardCount; ++i)
    {
        const KeKeyboard* keyboard = keyboards[i];
        if (keyboard && keyboard->m_uKeys[k_KEY_CAMERA] != 0 && keyboard->m_uKeysPrev[k_KEY_CAMERA] != 0)
            held = 1;
    }
    // A one-update tap is a bounce; a held key changes the camera once, not
    // every frame it stays down.
    const unsigned int pressed = held && !m_uKeyHeld ? 1u : 0u;
    m_uKeyHeld = held;
    return pressed;
}
