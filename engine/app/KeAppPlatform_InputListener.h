#pragma once

// Receives raw input from the platform shell. The shell calls every method on the
// process main thread; the implementer (the input manager's platform half) queues
// what it needs under its own locks and applies it on the game thread's Update.
class KeAppPlatform_InputListener
{
public:
    enum eTouchState
    {
        eTouchState_Began = 0,
        eTouchState_Moved = 1,
        eTouchState_Ended = 2,
        eTouchState_Cancelled = 3,
    };

    virtual ~KeAppPlatform_InputListener() {}

    // Positions are pixels of the application's virtual screen (1280 by 720).
    virtual void OnTouchEvent(int x, int y, unsigned int touchId, eTouchState state, unsigned int tapCount) = 0;
    virtual void OnPressEvent(unsigned int pressType, eTouchState state) = 0;
    // Bit 0 landscape, bit 1 portrait, bit 2 turned through 180 degrees.
    virtual void OnSetOrientation(unsigned int orientation) = 0;
    // Any other platform event (keys, controller connections and buttons), passed
    // through untouched: on Linux a pointer to an SDL_Event.
    virtual void OnPlatformEvent(const void* pEvent) = 0;
};
