#pragma once

#include "engine/app/linux/KeInputDevice_Platform.h"

class KeGamepad;

// Linux half of a gamepad: reads the SDL game controller that carries this gamepad's
// player index. Update runs on the game thread; the connection fields are written by
// the input manager on the main thread without a lock (plain words, one writer).
class KeGamepad_Platform : public KeInputDevice_Platform
{
public:
    explicit KeGamepad_Platform(KeGamepad* pGamepad);

    void Open(const KeInputDeviceCreation& creation) override;
    void Update() override;

    int m_iPlayerIndex;                     // -1 when no controller is attached
    unsigned int m_uConnected;
    volatile unsigned int m_uPausePressed;  // set by the pause handler, cleared by Update
    unsigned int m_uOrientation;            // orientation code, landscape (1) at start
    unsigned int m_uExtraButton;            // adds 0x20000; nothing sets it here
    int m_iInstanceId;                      // SDL joystick instance of the attached controller, -1 when none
};
