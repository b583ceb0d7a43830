/*
 * Routes SDL input to the manager's device objects. PlatformOpen attaches the controllers already
 * plugged in, registers this object as the app's listener and creates the devices; from then on
 * events come in through the On... methods. A controller is tied to a gamepad in two ways: the
 * player index, equal to the gamepad's array position, serves lookup and polling, and the SDL
 * instance id serves disconnection. A gamepad freed by a disconnection keeps its place in the
 * array and is reused by the next fresh controller.
 */
#include "engine/app/linux/KeInputManager_Platform.h"

#include "engine/app/KeApp.h"
#include "engine/app/KeInputManager.h"

#include <SDL2/SDL.h>

namespace
{
// The cast is unchecked: it holds only because this object is the base part of a KeInputManager.
KeInputManager* Self(KeInputManager_Platform* p)
{
    return static_cast<KeInputManager*>(p);
}

// Searching for -1 has a use of its own: it finds the first gamepad with no controller, which is
// how a freed one is reused. Callers that want a real match must rule out a negative index
// themselves.
KeGamepad* FindGamepadByPlayerIndex(KeInputManager* pManager, int playerIndex)
{
    for (unsigned int i = 0; i < pManager->m_uNumGamepads; ++i)
    {
        if (pManager->m_gamepads[i].m_platform.m_iPlayerIndex == playerIndex)
            return &pManager->m_gamepads[i];
    }
    return nullptr;
}
}

KeInputManager_Platform::KeInputManager_Platform() : m_pInternal(nullptr), m_uOrientation(1)
{
}

KeInputManager_Platform::~KeInputManager_Platform()
{
}

void KeInputManager_Platform::PlatformOpen()
{
    KeInputManager* pManager = Self(this);

    // Controllers already plugged in are reported as connections; later ones arrive
    // as SDL device events through OnPlatformEvent.
    if (SDL_WasInit(SDL_INIT_GAMECONTROLLER))
    {
        for (int i = 0; i < SDL_NumJoysticks(); ++i)
        {
            // Joysticks for which SDL has no controller mapping are skipped.
            if (!SDL_IsGameController(i))
                continue;
            SDL_GameController* pController = SDL_GameControllerOpen(i);
            if (pController)
            {
                // With the index cleared, OnControllerConnected treats the controller as fresh and
                // assigns the number itself. On an empty manager the first controller found gets
                // 0, the next 1.
                SDL_GameControllerSetPlayerIndex(pController, -1);
                OnControllerConnected(pController, 1);
            }
        }
    }

    if (g_pApp)
        g_pApp->m_platform.SetInputListener(this);

    // One creation record serves all four devices below. A device whose Add call returns null is
    // left out and the others still open.
    KeInputDeviceCreation creation;
    creation.m_fUpdateRateHz = 60.0f;
    creation.m_uIndex = 0;
    if (KeTouch* pTouch = pManager->AddTouch())
    {
        if (g_pApp)
            pTouch->SetWindowSize((float)g_pApp->m_params.m_uWidth, (float)g_pApp->m_params.m_uHeight);
        pTouch->Open(creation);
    }
    if (KeKeyboard* pKeyboard = pManager->AddKeyboard())
        pKeyboard->Open(creation);
    if (KeAccelerometer* pAccel = pManager->AddAccel())
        pAccel->Open(creation);
    if (KeLightSensor* pLight = pManager->AddLight())
        pLight->Open(creation);
}

void KeInputManager_Platform::PlatformClose()
{
    // The listener is cleared only if it is still this object, so one registered later by someone
    // else stays in place.
    if (g_pApp && g_pApp->m_platform.GetInputListener() == this)
        g_pApp->m_platform.SetInputListener(nullptr);
    Self(this)->m_accel.Close();
}

void KeInputManager_Platform::OnTouchEvent(int x, int y, unsigned int touchId, eTouchState state, unsigned int)
{
    KeInputManager* pManager = Self(this);
    // Touches that arrive before the touch device has been added are dropped.
    if (pManager->m_uTouchAdded)
        pManager->m_touch.m_platform.OnTouchEvent(x, y, touchId, state);
}

void KeInputManager_Platform::OnPressEvent(unsigned int, eTouchState)
{
    // Presses go to remote-style gamepads only, whose handler does nothing here.
}

void KeInputManager_Platform::OnSetOrientation(unsigned int orientation)
{
    KeInputManager* pManager = Self(this);
    // The code is kept here as well as copied to the devices, so that a gamepad attached later
    // starts with the current orientation.
    m_uOrientation = orientation;
    if (pManager->m_uAccelAdded)
        pManager->m_accel.m_platform.m_uOrientation = orientation;
    for (unsigned int i = 0; i < pManager->m_uNumGamepads; ++i)
        pManager->m_gamepads[i].m_platform.m_uOrientation = orientation;
}

// Attaches a controller to the gamepad its player index names, to a freed one when the index is
// -1, or to a new one when neither exists. Example: with gamepads 0 and 1 in use, unplugging the
// first sets its index to -1; the next controller arrives with -1, finds that gamepad and becomes
// player 0, while player 1 is undisturbed.
void KeInputManager_Platform::OnControllerConnected(_SDL_GameController* pController, unsigned int connected)
{
    KeInputManager* pManager = Self(this);
    if (!pController)
        return;
    int instanceId = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pController));

    if (!connected)
    {
        DisconnectInstance(instanceId);
        return;
    }

    KeGamepad* pPad = FindGamepadByPlayerIndex(pManager, SDL_GameControllerGetPlayerIndex(pController));
    if (pPad)
    {
        // The gamepad's position in the array becomes the player index on both sides, in SDL and
        // in the record, which Update needs to find the controller.
        int index = (int)(pPad - pManager->m_gamepads);
        SDL_GameControllerSetPlayerIndex(pController, index);
        pPad->m_platform.m_iPlayerIndex = index;
    }
    else
    {
        if (pManager->m_uNumGamepads >= KeInputManager::k_MAX_GAMEPADS)
            return;
        // Taken before AddGamepad, so the index is the number of gamepads that existed until now.
        int index = (int)pManager->m_uNumGamepads;
        SDL_GameControllerSetPlayerIndex(pController, index);
        pPad = pManager->AddGamepad();
        KeInputDeviceCreation creation;
        creation.m_fUpdateRateHz = 60.0f;
        creation.m_uIndex = (unsigned int)index;
        pPad->Open(creation);
    }
    pPad->m_platform.m_uConnected = 1;
    pPad->m_platform.m_uOrientation = m_uOrientation;
    // Remembered because it is the only key DisconnectInstance can still match once the controller
    // is gone.
    pPad->m_platform.m_iInstanceId = instanceId;
}

void KeInputManager_Platform::DisconnectInstance(int instanceId)
{
    // SDL forgets a removed controller's player index before the removal event
    // arrives, so the gamepad is found by the instance it was attached to.
    KeInputManager* pManager = Self(this);
    for (unsigned int i = 0; i < pManager->m_uNumGamepads; ++i)
    {
        KeGamepad& pad = pManager->m_gamepads[i];
        // The negative test matters because gamepads without a controller hold -1, and an invalid
        // id of -1 would match them.
        if (pad.m_platform.m_iInstanceId != instanceId || instanceId < 0)
            continue;
        pad.m_platform.m_uConnected = 0;
        pad.m_platform.m_uOrientation = m_uOrientation;
        // The -1 marks the gamepad as free for reuse. The gamepad count is not lowered, so the
        // other gamepads keep their places and player numbers.
        pad.m_platform.m_iPlayerIndex = -1;
        pad.m_platform.m_iInstanceId = -1;
        return;
    }
}

_SDL_GameController* KeInputManager_Platform::GetControllerByIndex(int playerIndex) const
{
    return playerIndex >= 0 ? SDL_GameControllerFromPlayerIndex(playerIndex) : nullptr;
}

// pEvent must point to an SDL_Event. Event types not listed here are ignored.
void KeInputManager_Platform::OnPlatformEvent(const void* pEvent)
{
    KeInputManager* pManager = Self(this);
    const SDL_Event& e = *static_cast<const SDL_Event*>(pEvent);
    switch (e.type)
    {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        // Repeats that SDL generates for a held key are filtered out, so holding a key gives one
        // press and one release. Only the first keyboard receives keys.
        if (pManager->m_uNumKeyboards > 0 && !e.key.repeat)
            pManager->m_keyboards[0].m_platform.OnKey((unsigned int)e.key.keysym.scancode, e.type == SDL_KEYDOWN);
        break;
    case SDL_CONTROLLERDEVICEADDED:
    {
        // SDL hands out player indexes itself; clear it so that the matching rule
        // (a fresh controller takes a freed gamepad) decides, as on the phone.
        SDL_GameController* pController = SDL_GameControllerOpen(e.cdevice.which);
        if (!pController)
            break;
        // SDL also announces the controllers that PlatformOpen already attached:
        // drop the extra reference instead of attaching them twice.
        KeGamepad* pAttached = FindGamepadByPlayerIndex(pManager, SDL_GameControllerGetPlayerIndex(pController));
        // The index has to be tested for being at least 0, since a search for -1 could return a
        // freed gamepad and make a fresh controller look attached.
        if (SDL_GameControllerGetPlayerIndex(pController) >= 0 && pAttached && pAttached->m_platform.m_uConnected)
        {
            // SDL counts the opens of a controller, so this undoes only the open made above; the
            // attached reference stays valid.
            SDL_GameControllerClose(pController);
            break;
        }
        SDL_GameControllerSetPlayerIndex(pController, -1);
        OnControllerConnected(pController, 1);
        break;
    }
    case SDL_CONTROLLERDEVICEREMOVED:
    {
        // In a removal event, which is an instance id, while in the added event above it is a
        // device index. The gamepad is detached before the controller is closed.
        DisconnectInstance(e.cdevice.which);
        if (SDL_GameController* pController = SDL_GameControllerFromInstanceID(e.cdevice.which))
            SDL_GameControllerClose(pController);
        break;
    }
    case SDL_CONTROLLERBUTTONDOWN:
        // The press is only recorded here; the gamepad's next Update turns it into the pause bit
        // and clears it.
        if (e.cbutton.button == SDL_CONTROLLER_BUTTON_START)
        {
            SDL_GameController* pController = SDL_GameControllerFromInstanceID(e.cbutton.which);
            if (pController)
            {
                KeGamepad* pPad = FindGamepadByPlayerIndex(pManager, SDL_GameControllerGetPlayerIndex(pController));
                if (pPad)
                    pPad->m_platform.m_uPausePressed = 1;
            }
        }
        break;
    case SDL_SENSORUPDATE:
        if (pManager->m_uAccelAdded)
        {
            // The three readings are converted from metres per second squared to g before they are
            // handed on.
            pManager->m_accel.m_platform.OnSensorReport(e.sensor.which, e.sensor.data[0] / SDL_STANDARD_GRAVITY,
                                                        e.sensor.data[1] / SDL_STANDARD_GRAVITY,
                                                        e.sensor.data[2] / SDL_STANDARD_GRAVITY);
        }
        break;
    default:
        break;
    }
}
