#pragma once

#include "engine/app/KeAppPlatform_InputListener.h"

struct _SDL_GameController;

// Linux half of the input manager, and its base: the platform shell's input
// listener. Touches, keys, controller connections, the controllers' pause button and
// sensor reports arrive here on the main thread (through the shell's SDL event pump)
// and are queued for, or written to, the device records that the game thread
// updates. Controllers are SDL game controllers matched to gamepads by player index.
class KeInputManager_Platform : public KeAppPlatform_InputListener
{
public:
    KeInputManager_Platform();
    ~KeInputManager_Platform() override;

    void OnTouchEvent(int x, int y, unsigned int touchId, eTouchState state, unsigned int tapCount) override;
    void OnPressEvent(unsigned int pressType, eTouchState state) override;
    void OnSetOrientation(unsigned int orientation) override;
    void OnPlatformEvent(const void* pEvent) override;

    // Main thread. A controller without a player index (-1) takes the gamepad that a
    // disconnection freed; a ninth controller is not attached.
    void OnControllerConnected(_SDL_GameController* pController, unsigned int connected);
    _SDL_GameController* GetControllerByIndex(int playerIndex) const;

    void* m_pInternal;             // unused on Linux: SDL events replace the controller observer
    unsigned int m_uOrientation;   // current screen orientation code

protected:
    void DisconnectInstance(int instanceId);
    void PlatformOpen();
    void PlatformUpdate() {}
    void PlatformClose();
};
