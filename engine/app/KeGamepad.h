#pragma once

#include "engine/app/KeInputDevice.h"
#include "engine/app/linux/KeGamepad_Platform.h"

// One game controller's state, brought up to date once per frame by the input
// manager on the game thread. Game code reads the button bits and analog slots
// directly; a button counts as just pressed when set this frame and clear in the
// previous one. Owned by KeInputManager (8 of them, added on first connection).
class KeGamepad : public KeInputDevice
{
public:
    enum eButton : unsigned int
    {
        eButton_Up = 0x2,
        eButton_Down = 0x4,
        eButton_Left = 0x8,
        eButton_Right = 0x10,
        eButton_A = 0x20,
        eButton_B = 0x40,
        eButton_X = 0x80,
        eButton_Y = 0x100,
        eButton_Pause = 0x800,
        eButton_Back = 0x1000,
        eButton_RightShoulder = 0x2000,
        eButton_LeftShoulder = 0x4000,
        eButton_RightTrigger = 0x10000,
        eButton_Extra = 0x20000,
    };

    enum eAnalog : unsigned int
    {
        eAnalog_LeftX = 0,
        eAnalog_LeftY = 1,
        eAnalog_RightX = 3,
        eAnalog_RightY = 4,
        eAnalog_LeftTrigger = 12,
        eAnalog_RightTrigger = 14,
        eAnalog_MotionX = 16,
        eAnalog_MotionY = 17,
        eAnalog_MotionZ = 18,
        eAnalog_TiltPitch = 19,
        eAnalog_TiltRoll = 20,
        eAnalog_Count = 21,
    };

    KeGamepad();

    void Update() override;

    unsigned int GetIsJustPressed(unsigned int buttonBits) const
    {
        return ((m_uButtons & buttonBits) != 0 && (m_uButtonsPrev & buttonBits) == 0) ? 1u : 0u;
    }

    KeGamepad_Platform m_platform;
    unsigned int m_uButtons;
    unsigned int m_uButtonsPrev;
    float m_fValues[eAnalog_Count];
    float m_fValuesPrev[eAnalog_Count];
    float m_fDeadZones[eAnalog_Count];   // 0.15 each; kept for the car input code
    unsigned int m_uRemote;              // 1: the pause button doubles as back
    unsigned int m_uMotion;              // 1 when the controller delivers motion data
    unsigned int m_uEnabled;
};
