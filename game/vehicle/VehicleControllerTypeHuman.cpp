/*
 * Builds the player's input afresh each step: the on-screen controls first, then each keyboard and
 * gamepad added on top, then the device tilt, with the clamping left to the end. The two readers
 * also report whether their device was in use; that chooses the last device, which in turn decides
 * whether tilt may steer. Devices handed in through SetDevices replace the input manager's rather
 * than joining them. Steering is positive to the left throughout.
 */
#include "game/vehicle/VehicleControllerTypeHuman.h"

#include "engine/app/KeInputManager.h"
#include "game/vehicle/Vehicle.h"
#include "game/vehicle/VehicleControllerInput.h"

#include <algorithm>
#include <cmath>

float VehicleControllerTypeHuman::ms_fTiltDeadzoneDeg = 2.0f;
float VehicleControllerTypeHuman::ms_fTiltMaxSteerDeg = 40.0f;
float VehicleControllerTypeHuman::ms_fTiltMinSteerDeg = 10.0f;
float VehicleControllerTypeHuman::ms_fTiltPower = 1.0f;
float VehicleControllerTypeHuman::ms_fTiltRemoteDeadzoneDeg = 4.0f;
float VehicleControllerTypeHuman::ms_fTiltRemoteMaxSteerDeg = 60.0f;
float VehicleControllerTypeHuman::ms_fTiltRemoteMinSteerDeg = 20.0f;
float VehicleControllerTypeHuman::ms_fTiltRemotePower = 1.0f;

namespace
{
// USB HID usage codes, as the keyboard reports them.
enum : unsigned int
{
    k_KEY_A = 4,
    k_KEY_D = 7,
    k_KEY_S = 22,
    k_KEY_W = 26,
    k_KEY_SPACE = 44,
    k_KEY_RIGHT = 79,
    k_KEY_LEFT = 80,
    k_KEY_DOWN = 81,
    k_KEY_UP = 82,
    k_KEY_KEYPAD_0 = 98,
    k_KEY_LEFT_CONTROL = 224,
    k_KEY_LEFT_SHIFT = 225,
};
const unsigned int k_BUTTON_ACCELERATE_2 = 0x8000u;

float Clamp(float v, float lo, float hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}
}  // namespace

VehicleControllerTypeHuman::VehicleControllerTypeHuman(Vehicle& vehicle)
    : VehicleControllerTypeBase(vehicle), m_pControls(nullptr), m_pDevices(nullptr), m_eScheme(SCHEME_BUTTONS),
      m_fTiltAngleDeg(0.0f), m_fTiltSensitivity(0.5f), m_uLastDevice(DEVICE_TOUCH)
{
}

unsigned int VehicleControllerTypeHuman::ReadKeyboard(const KeKeyboard& keyboard, VehicleControllerInput& io) const
{
    // Held for two updates: a one-update tap is a bounce, not a command.
    auto held = [&keyboard](unsigned int key) {
        // Gives a float instead of a flag so that two keys for one command can simply be added.
        return keyboard.m_uKeys[key] != 0 && keyboard.m_uKeysPrev[key] != 0 ? 1.0f : 0.0f;
    };
    // W, S, A, D, keypad 0, left control and left shift; this platform adds the
    // arrows and space (handbrake), which its README names.
    const float accelerate = held(k_KEY_W) + held(k_KEY_UP);
    const float brake = held(k_KEY_S) + held(k_KEY_DOWN);
    const float left = held(k_KEY_A) + held(k_KEY_LEFT);
    const float right = held(k_KEY_D) + held(k_KEY_RIGHT);
    const float clutch = held(k_KEY_KEYPAD_0);
    const float handbrake = held(k_KEY_LEFT_CONTROL) + held(k_KEY_SPACE);
    const float turbo = held(k_KEY_LEFT_SHIFT);
    io.m_fAccelerate += accelerate;
    io.m_fBrake += brake;
    // Left and right held together cancel in the steering, yet both still count as use in the
    // return value.
    io.m_fSteer += left - right;
    io.m_fClutch = clutch;
    io.m_fHandbrake += handbrake;
    io.m_fTurbo += turbo;
    return accelerate + brake + left + right + clutch + handbrake + turbo > 0.0f ? 1u : 0u;
}

// Adds to the input as ReadKeyboard does, but mixes analogue values with buttons: a right trigger
// at 0.4 with the A button held makes 1.4, which Update later cuts to 1.
unsigned int VehicleControllerTypeHuman::ReadGamepad(const KeGamepad& pad, VehicleControllerInput& io) const
{
    auto held = [&pad](unsigned int bits) {
        return (pad.m_uButtons & bits) != 0 && (pad.m_uButtonsPrev & bits) != 0 ? 1.0f : 0.0f;
    };
    // Positive to the right here, the opposite of m_fSteer, which is why it is subtracted below.
    const float stick = pad.m_fValues[KeGamepad::eAnalog_LeftX] - held(KeGamepad::eButton_Left) +
                        held(KeGamepad::eButton_Right);
    const float accelerate =
        pad.m_fValues[KeGamepad::eAnalog_RightTrigger] + held(KeGamepad::eButton_A) + held(k_BUTTON_ACCELERATE_2);
    const float brake = pad.m_fValues[KeGamepad::eAnalog_LeftTrigger] + held(KeGamepad::eButton_B) +
                        held(KeGamepad::eButton_RightShoulder);
    const float handbrake = held(KeGamepad::eButton_X);
    io.m_fSteer -= stick;
    io.m_fAccelerate += accelerate;
    io.m_fBrake += brake;
    io.m_fHandbrake += handbrake;
    io.m_fLookSideways = pad.m_fValues[KeGamepad::eAnalog_RightX];
    io.m_fLookBack += pad.m_fValues[KeGamepad::eAnalog_RightY];
    // Asked for on release, down in the previous update and up in this one, so a long press makes
    // a single request.
    if ((pad.m_uButtonsPrev & KeGamepad::eButton_Back) != 0 && (pad.m_uButtons & KeGamepad::eButton_Back) == 0)
        io.m_bRespotRequested = 1;
    // An analogue value counts as use as soon as it is not exactly 0; no dead zone is applied to
    // it here.
    return stick != 0.0f || accelerate != 0.0f || brake != 0.0f || handbrake != 0.0f ||
                   pad.m_fValues[KeGamepad::eAnalog_RightX] != 0.0f || pad.m_fValues[KeGamepad::eAnalog_RightY] != 0.0f
               ? 1u
               : 0u;
}

float VehicleControllerTypeHuman::GetTiltSteer(float tiltDeg, float sensitivity, unsigned int remote,
                                               float& outTiltDeg)
{
    const float deadzone = remote ? ms_fTiltRemoteDeadzoneDeg : ms_fTiltDeadzoneDeg;
    // Written as "not at least" so that a not-a-number tilt also lands in the dead zone and steers
    // 0 instead of spoiling the summed steering.
    if (!(std::fabs(tiltDeg) >= deadzone))
    {
        outTiltDeg = 0.0f;
        return 0.0f;
    }
    // Moves the tilt towards 0 by the dead zone, so that steering grows from 0 at its edge without
    // a jump: with a dead zone of 2, a tilt of 5 leaves 3 and -5 leaves -3.
    const float t = tiltDeg > 0.0f ? tiltDeg - deadzone : tiltDeg + deadzone;
    outTiltDeg = t;
    // The steering range shrinks from the maximum angle at sensitivity 0 to
    // the minimum at 1; the dead zone is taken off so that full lock comes at
    // the same tilt whatever the dead zone.
    const float s = sensitivity < 1.0f ? sensitivity : 1.0f;
    const float minDeg = remote ? ms_fTiltRemoteMinSteerDeg : ms_fTiltMinSteerDeg;
    const float maxDeg = remote ? ms_fTiltRemoteMaxSteerDeg : ms_fTiltMaxSteerDeg;
    const float power = remote ? ms_fTiltRemotePower : ms_fTiltPower;
    // With the starting tunables and sensitivity 0.5 this is 5 + 20 - 2 = 23 degrees, so full lock
    // comes at a tilt of 25; a tilt of 13.5 leaves 11.5 and, at power 1, steers 0.5.
    const float range = s * minDeg + (1.0f - s) * maxDeg - deadzone;
    // Tunables can make the range zero or negative; a gain of 1 then avoids a division by zero or
    // reversed steering.
    const float g = range > 0.0f ? 1.0f / range : 1.0f;
    const float x = g * t;
    // The sign is kept apart because pow of a negative base with a fractional exponent is not a
    // number.
    const float term = (x < 0.0f ? -1.0f : 1.0f) * std::pow(std::fabs(x), power);
    return Clamp(term, -1.0f, 1.0f);
}

void VehicleControllerTypeHuman::Update(VehicleControllerInput& io, float)
{
    io = VehicleControllerInput();
    m_vehicle.SetAllowAutoReverse(1);

    unsigned int touchActive = 0;
    if (m_pControls)
    {
        io.m_fSteer = m_pControls->GetSteer();
        io.m_fAccelerate = m_pControls->GetAccel();
        io.m_fBrake = m_pControls->GetBrake();
        io.m_fHandbrake = m_pControls->GetHandBrake();
        io.m_fTurbo = m_pControls->GetTurbo();
        io.m_fLookBack = -m_pControls->GetRearView();
    }

    unsigned int keyboardActive = 0, padActive = 0;
    float deviceRoll = 0.0f;
    if (m_pDevices)
    {
        for (unsigned int i = 0; i < m_pDevices->m_uKeyboardCount; ++i)
            keyboardActive |= ReadKeyboard(*m_pDevices->m_ppKeyboards[i], io);
        for (unsigned int i = 0; i < m_pDevices->m_uGamepadCount; ++i)
            padActive |= ReadGamepad(*m_pDevices->m_ppGamepads[i], io);
        touchActive = m_pDevices->m_bTouchActive;
        deviceRoll = m_pDevices->m_fDeviceRollDeg;
    }
    else if (g_pInputManager)
    {
        for (unsigned int i = 0; i < g_pInputManager->m_uNumKeyboards; ++i)
            keyboardActive |= ReadKeyboard(g_pInputManager->m_keyboards[i], io);
        for (unsigned int i = 0; i < g_pInputManager->m_uNumGamepads; ++i)
            padActive |= ReadGamepad(g_pInputManager->m_gamepads[i], io);
        deviceRoll = g_pInputManager->m_accel.m_fRoll * 57.29578f;
    }

    // The order settles ties: keyboard before gamepad before touch. With nothing in use the last
    // device stands, so letting go of the keys does not by itself bring the tilt back.
    if (keyboardActive)
        m_uLastDevice = DEVICE_KEYBOARD;
    else if (padActive)
        m_uLastDevice = DEVICE_GAMEPAD;
    else if (touchActive)
        m_uLastDevice = DEVICE_TOUCH;

    // No platform input here reports a motion remote, so the remote's tilt
    // never applies; the device's own tilt does with the tilt scheme.
    if (m_uLastDevice == DEVICE_TOUCH && m_eScheme == SCHEME_TILT)
        io.m_fSteer += GetTiltSteer(deviceRoll, m_fTiltSensitivity, 0, m_fTiltAngleDeg);
    else
        m_fTiltAngleDeg = 0.0f;

    io.m_bSteeringOffScreen = m_uLastDevice != DEVICE_TOUCH ? 1u : 0u;
    // Clamped only after all sources are summed: W and the up arrow together give 2 and end as 1.
    io.m_fAccelerate = Clamp(io.m_fAccelerate, 0.0f, 1.0f);
    io.m_fBrake = Clamp(io.m_fBrake, 0.0f, 1.0f);
    io.m_fSteer = Clamp(io.m_fSteer, -1.0f, 1.0f);
    io.m_fLookSideways = Clamp(io.m_fLookSideways, -1.0f, 1.0f);
    io.m_fLookBack = Clamp(io.m_fLookBack, -1.0f, 1.0f);
    // Floored at 0 but not capped, so left control and space together pass on 2.
    io.m_fHandbrake = io.m_fHandbrake > 0.0f ? io.m_fHandbrake : 0.0f;
}
