/*
 * Copies the state of one SDL controller into the gamepad's record on each Update: sticks and
 * triggers, button bits, then motion. The input manager's connection fields decide whether there
 * is a controller to read. Buttons are polled, except for pause, which arrives as an event and
 * waits in m_uPausePressed until Update passes it on. Button bits are only added here, never
 * cleared.
 */
#include "engine/app/linux/KeGamepad_Platform.h"

#include "engine/app/KeGamepad.h"
#include "engine/app/linux/KeAccelerometer_Platform.h"

#include <SDL2/SDL.h>

namespace
{
// Stick and trigger values arrive as signed 16-bit; the game wants -1..1 and 0..1
// with up positive, as the phone's controllers report them.
float AxisToUnit(Sint16 value)
{
    // The negative range is one step longer than the positive: -32768 / 32767 is about -1.00003
    // and is clamped to -1.
    float f = (float)value / 32767.0f;
    return f < -1.0f ? -1.0f : (f > 1.0f ? 1.0f : f);
}

// The comparison is strict: a raw value of 16383 gives 0.49998 and is not pressed, 16384 gives
// 0.50002 and is.
const float k_TRIGGER_PRESSED = 0.5f;
}

KeGamepad_Platform::KeGamepad_Platform(KeGamepad* pGamepad)
    : KeInputDevice_Platform(pGamepad), m_iPlayerIndex(-1), m_uConnected(0), m_uPausePressed(0), m_uOrientation(1),
      m_uExtraButton(0), m_iInstanceId(-1)
{
}

void KeGamepad_Platform::Open(const KeInputDeviceCreation& creation)
{
    // The creation index becomes the SDL player index under which Update looks up the controller.
    m_iPlayerIndex = (int)creation.m_uIndex;
}

void KeGamepad_Platform::Update()
{
    KeGamepad* pPad = static_cast<KeGamepad*>(m_pDevice);
    // While disconnected, the record is left as it is, and a waiting pause press stays waiting.
    if (!m_uConnected)
        return;

    // The lookup can fail while m_uConnected is still 1, because SDL forgets the player index
    // before the removal event is handled. The pending pause is then dropped, so it cannot appear
    // later from another controller.
    SDL_GameController* pController = m_iPlayerIndex >= 0 ? SDL_GameControllerFromPlayerIndex(m_iPlayerIndex) : nullptr;
    if (!pController)
    {
        m_uPausePressed = 0;
        return;
    }

    float* v = pPad->m_fValues;
    v[KeGamepad::eAnalog_LeftX] = AxisToUnit(SDL_GameControllerGetAxis(pController, SDL_CONTROLLER_AXIS_LEFTX));
    // SDL's stick y grows downward, so both y axes are negated to make up positive.
    v[KeGamepad::eAnalog_LeftY] = -AxisToUnit(SDL_GameControllerGetAxis(pController, SDL_CONTROLLER_AXIS_LEFTY));
    v[KeGamepad::eAnalog_RightX] = AxisToUnit(SDL_GameControllerGetAxis(pController, SDL_CONTROLLER_AXIS_RIGHTX));
    v[KeGamepad::eAnalog_RightY] = -AxisToUnit(SDL_GameControllerGetAxis(pController, SDL_CONTROLLER_AXIS_RIGHTY));
    v[KeGamepad::eAnalog_RightTrigger] =
        AxisToUnit(SDL_GameControllerGetAxis(pController, SDL_CONTROLLER_AXIS_TRIGGERRIGHT));
    v[KeGamepad::eAnalog_LeftTrigger] =
        AxisToUnit(SDL_GameControllerGetAxis(pController, SDL_CONTROLLER_AXIS_TRIGGERLEFT));
    if (v[KeGamepad::eAnalog_RightTrigger] > k_TRIGGER_PRESSED)
        pPad->m_uButtons |= KeGamepad::eButton_RightTrigger;
    if (v[KeGamepad::eAnalog_LeftTrigger] > k_TRIGGER_PRESSED)
        pPad->m_uButtons |= KeGamepad::eButton_LeftShoulder;

    // The start button is not in this table because it reaches the record through m_uPausePressed.
    static const struct
    {
        SDL_GameControllerButton sdl;
        unsigned int bit;
    } k_BUTTONS[] = {
        {SDL_CONTROLLER_BUTTON_DPAD_UP, KeGamepad::eButton_Up},
        {SDL_CONTROLLER_BUTTON_DPAD_DOWN, KeGamepad::eButton_Down},
        {SDL_CONTROLLER_BUTTON_DPAD_LEFT, KeGamepad::eButton_Left},
        {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, KeGamepad::eButton_Right},
        {SDL_CONTROLLER_BUTTON_A, KeGamepad::eButton_A},
        {SDL_CONTROLLER_BUTTON_B, KeGamepad::eButton_B},
        {SDL_CONTROLLER_BUTTON_X, KeGamepad::eButton_X},
        {SDL_CONTROLLER_BUTTON_Y, KeGamepad::eButton_Y},
        {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, KeGamepad::eButton_RightShoulder},
        {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, KeGamepad::eButton_LeftShoulder},
    };
    for (const auto& b : k_BUTTONS)
    {
        if (SDL_GameControllerGetButton(pController, b.sdl))
            pPad->m_uButtons |= b.bit;
    }

    pPad->m_uMotion = SDL_GameControllerHasSensor(pController, SDL_SENSOR_ACCEL) ? 1u : 0u;
    if (pPad->m_uMotion)
    {
        float accel[3] = {0.0f, 0.0f, 0.0f};
        // SDL delivers no data from a controller sensor until it is enabled. If the read fails,
        // accel keeps its zeros.
        SDL_GameControllerSetSensorEnabled(pController, SDL_SENSOR_ACCEL, SDL_TRUE);
        SDL_GameControllerGetSensorData(pController, SDL_SENSOR_ACCEL, accel, 3);
        float x, y, z;
        // SDL reports metres per second squared; dividing by standard gravity gives units of g, so
        // 9.80665 becomes 1.
        KeAccelerometer_Platform::AdjustAccelForOrientation(m_uOrientation, accel[0] / SDL_STANDARD_GRAVITY,
                                                            accel[1] / SDL_STANDARD_GRAVITY,
                                                            accel[2] / SDL_STANDARD_GRAVITY, x, y, z);
        v[KeGamepad::eAnalog_MotionX] = -x;
        v[KeGamepad::eAnalog_MotionY] = y;
        v[KeGamepad::eAnalog_MotionZ] = z;
    }

    if (m_uExtraButton)
        pPad->m_uButtons |= KeGamepad::eButton_Extra;
    // Clearing the flag once it is reported makes a press show in a single update, even if the
    // button was released before that update ran. Two presses between updates merge into one.
    if (m_uPausePressed)
    {
        pPad->m_uButtons |= KeGamepad::eButton_Pause;
        m_uPausePressed = 0;
    }
}
