#pragma once

// Linux half of the input replay: names to SDL codes, and the synthetic events. Keys
// and fingers become SDL events handed to the shell's event handler on the calling
// thread; pad buttons and the stick drive a virtual SDL game controller, which the
// input manager reads like any other. The attach and detach calls belong to the
// process main thread, the Send calls to the game thread.
class KeInputReplay_Platform
{
public:
    KeInputReplay_Platform();
    ~KeInputReplay_Platform();

    // Returns 1 and the SDL scancode of a key name (SDL's names, any case).
    static unsigned int KeyFromName(const char* pName, unsigned int& outCode);
    // Returns 1 and the SDL controller button of a short name (a, b, up, lb ...).
    static unsigned int PadButtonFromName(const char* pName, unsigned int& outCode);

    unsigned int AttachPad();
    void DetachPad();

    void SendKey(unsigned int code, unsigned int down);
    void SendPadButton(unsigned int code, unsigned int down);
    // x right and y up, -1 to 1.
    void SendStick(float x, float y);
    // Makes the pad changes sent so far visible to the controller reads of this frame.
    void FlushPad();
    // action 0 down, 1 up, 2 move; position as fractions of the window.
    void SendFinger(unsigned int action, float fx, float fy);

private:
    void* m_pJoystick;     // SDL_Joystick of the virtual pad, null when none
    int m_iDeviceIndex;
};
