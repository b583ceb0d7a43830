/*
 * Feeds scripted input into the game along the paths real devices use. Keys and the finger are
 * built as SDL events and passed straight to the app's event handler. The pad is a virtual SDL
 * joystick instead: AttachPad creates it, SendPadButton and SendStick set its state, and FlushPad
 * makes SDL pick that state up. Pad calls without an attached pad do nothing.
 */
#include "engine/app/linux/KeInputReplay_Platform.h"

#include "engine/app/KeApp.h"

#include <SDL2/SDL.h>

#include <cstring>
#include <strings.h>

namespace
{
// The replay's one finger; far from the ids SDL gives real fingers and the mouse.
const SDL_FingerID k_FINGER_ID = 0x5E91A7;

// Script names for the pad's buttons. PadButtonFromName compares them without regard to case, so
// "LB" and "lb" are the same.
const struct
{
    const char* m_pName;
    SDL_GameControllerButton m_button;
} k_PAD_BUTTONS[] = {
    {"a", SDL_CONTROLLER_BUTTON_A},
    {"b", SDL_CONTROLLER_BUTTON_B},
    {"x", SDL_CONTROLLER_BUTTON_X},
    {"y", SDL_CONTROLLER_BUTTON_Y},
    {"back", SDL_CONTROLLER_BUTTON_BACK},
    {"start", SDL_CONTROLLER_BUTTON_START},
    {"up", SDL_CONTROLLER_BUTTON_DPAD_UP},
    {"down", SDL_CONTROLLER_BUTTON_DPAD_DOWN},
    {"left", SDL_CONTROLLER_BUTTON_DPAD_LEFT},
    {"right", SDL_CONTROLLER_BUTTON_DPAD_RIGHT},
    {"lb", SDL_CONTROLLER_BUTTON_LEFTSHOULDER},
    {"rb", SDL_CONTROLLER_BUTTON_RIGHTSHOULDER},
};

Sint16 ToAxis(float value)
{
    // Clamping comes first because converting an out-of-range float to a 16-bit integer is
    // undefined. 2.0 becomes 32767, -1 becomes -32767, and 0.5 gives 16383.5, cut to 16383.
    const float clamped = value < -1.0f ? -1.0f : (value > 1.0f ? 1.0f : value);
    return (Sint16)(clamped * 32767.0f);
}

// Bypasses SDL's queue, so the app has handled the event by the time the Send call returns.
// Without an app the event is dropped.
void Dispatch(SDL_Event& e)
{
    if (g_pApp)
        g_pApp->m_platform.HandleEvent(&e);
}
}

KeInputReplay_Platform::KeInputReplay_Platform() : m_pJoystick(nullptr), m_iDeviceIndex(-1)
{
}

KeInputReplay_Platform::~KeInputReplay_Platform()
{
    DetachPad();
}

// Accepts SDL's own scancode names, such as "Space". On an empty or unknown name it returns 0 and
// leaves outCode untouched.
unsigned int KeInputReplay_Platform::KeyFromName(const char* pName, unsigned int& outCode)
{
    if (!pName || !pName[0])
        return 0;
    const SDL_Scancode code = SDL_GetScancodeFromName(pName);
    if (code == SDL_SCANCODE_UNKNOWN)
        return 0;
    outCode = (unsigned int)code;
    return 1;
}

unsigned int KeInputReplay_Platform::PadButtonFromName(const char* pName, unsigned int& outCode)
{
    if (!pName)
        return 0;
    for (const auto& button : k_PAD_BUTTONS)
    {
        if (strcasecmp(button.m_pName, pName) == 0)
        {
            outCode = (unsigned int)button.m_button;
            return 1;
        }
    }
    return 0;
}

unsigned int KeInputReplay_Platform::AttachPad()
{
    // A second attach keeps the existing pad and counts as success.
    if (m_pJoystick)
        return 1;
    if (!SDL_WasInit(SDL_INIT_GAMECONTROLLER) && SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0)
        return 0;
    SDL_VirtualJoystickDesc desc;
    // Fields not set below, including the optional callbacks, must be zero so that SDL treats them
    // as absent.
    std::memset(&desc, 0, sizeof(desc));
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    // The axis and button counts span SDL's whole controller enumerations, so a controller code
    // can serve directly as the joystick's axis or button number.
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.name = "KeInputReplay pad";
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    if (index < 0)
        return 0;
    SDL_Joystick* pJoystick = SDL_JoystickOpen(index);
    if (!pJoystick)
    {
        // Without the detach, a pad that could not be opened would stay listed in SDL with nothing
        // here to remove it.
        SDL_JoystickDetachVirtual(index);
        return 0;
    }
    m_pJoystick = pJoystick;
    m_iDeviceIndex = index;
    return 1;
}

void KeInputReplay_Platform::DetachPad()
{
    if (!m_pJoystick)
        return;
    // The device index may have moved since the attach; the instance id has not.
    const SDL_JoystickID instance = SDL_JoystickInstanceID(static_cast<SDL_Joystick*>(m_pJoystick));
    // The instance id is read above because the handle is invalid after this close.
    SDL_JoystickClose(static_cast<SDL_Joystick*>(m_pJoystick));
    m_pJoystick = nullptr;
    // Finds the device's present index by its instance id. The loop ends after the detach, since
    // removing a device shifts the indexes behind it.
    for (int i = 0; i < SDL_NumJoysticks(); ++i)
    {
        if (SDL_JoystickGetDeviceInstanceID(i) == instance)
        {
            SDL_JoystickDetachVirtual(i);
            break;
        }
    }
    m_iDeviceIndex = -1;
}

void KeInputReplay_Platform::SendKey(unsigned int code, unsigned int down)
{
    SDL_Event e;
    // Zeroing also leaves the repeat field at 0; the input manager ignores key events marked as
    // repeats.
    std::memset(&e, 0, sizeof(e));
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = (SDL_Scancode)code;
    e.key.keysym.sym = SDL_GetKeyFromScancode((SDL_Scancode)code);
    Dispatch(e);
}

void KeInputReplay_Platform::SendPadButton(unsigned int code, unsigned int down)
{
    if (!m_pJoystick)
        return;
    // Only stores the new state; SDL reports it at the next joystick update, which FlushPad
    // triggers.
    SDL_JoystickSetVirtualButton(static_cast<SDL_Joystick*>(m_pJoystick), (int)code, down ? 1 : 0);
}

void KeInputReplay_Platform::SendStick(float x, float y)
{
    if (!m_pJoystick)
        return;
    SDL_Joystick* pJoystick = static_cast<SDL_Joystick*>(m_pJoystick);
    SDL_JoystickSetVirtualAxis(pJoystick, SDL_CONTROLLER_AXIS_LEFTX, ToAxis(x));
    // SDL's y grows downward; the script's, like the game's, upward.
    SDL_JoystickSetVirtualAxis(pJoystick, SDL_CONTROLLER_AXIS_LEFTY, ToAxis(-y));
}

// Changes made since the last update are picked up together, so a stick move and a button press
// can fall into the same step.
void KeInputReplay_Platform::FlushPad()
{
    if (m_pJoystick)
        SDL_JoystickUpdate();
}

// Action 0 is down, 1 is up and any other value is a move. SDL finger positions are fractions of
// the window, so 0.5, 0.5 is its centre; the values are passed on without clamping.
void KeInputReplay_Platform::SendFinger(unsigned int action, float fx, float fy)
{
    SDL_Event e;
    std::memset(&e, 0, sizeof(e));
    e.type = action == 0 ? SDL_FINGERDOWN : (action == 1 ? SDL_FINGERUP : SDL_FINGERMOTION);
    e.tfinger.fingerId = k_FINGER_ID;
    e.tfinger.x = fx;
    e.tfinger.y = fy;
    e.tfinger.pressure = 1.0f;
    Dispatch(e);
}
