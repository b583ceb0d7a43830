#pragma once

#include "engine/app/linux/KeInputReplay_Platform.h"

#include <string>
#include <vector>

// A script of input to play into the running application, frame by frame, for
// headless runs and tests that must press keys, buttons, the stick or the screen at
// fixed moments. Each event goes through the path the platform's own events take
// (on Linux: a synthetic SDL event handed to the shell's event handler, and a virtual
// SDL game controller for the pad), so the game cannot tell a script from a player.
//
// Script: entries "FRAME:INPUT" separated by commas. FRAME counts application
// updates from 1 (the same count as --frames). INPUT is one of
//   NAME          a keyboard key by its platform name (Return, Escape, Up, Down,
//                 Left, Right, Space, A ...): down at FRAME, up at FRAME + 1
//   pad.BUTTON    a pad button (a, b, x, y, back, start, up, down, left, right, lb,
//                 rb): down at FRAME, up at FRAME + 1
//   NAME+ NAME-   pad.BUTTON+ pad.BUTTON-   held down from FRAME, released at FRAME
//   stick=X/Y     the pad's left stick from FRAME on (x right, y up, -1 to 1)
//   tap=X/Y       a finger down at canvas point X, Y (1280 by 720) at FRAME, up at FRAME + 1
//   touch=X/Y     a finger down at FRAME;  drag=X/Y  moves it;  lift  lifts it
//
// Parse runs anywhere; Prepare on the process main thread before the application
// opens (the virtual pad must exist when the input manager enumerates controllers);
// ApplyFrame on the game thread, before the frame reads its input.
class KeInputReplay
{
public:
    enum eDevice : unsigned int
    {
        DEVICE_KEY = 0,
        DEVICE_PAD_BUTTON,
        DEVICE_STICK,
        DEVICE_FINGER,
    };
    enum eAction : unsigned int
    {
        ACTION_DOWN = 0,
        ACTION_UP,
        ACTION_MOVE,
    };
    struct Event
    {
        unsigned int m_uFrame;
        eDevice m_eDevice;
        eAction m_eAction;
        unsigned int m_uCode;   // platform key or pad button code
        float m_fX, m_fY;       // stick value, or finger position in canvas units
    };

    static const unsigned int k_MAX_FRAME = 100000000;
    static constexpr float k_CANVAS_WIDTH = 1280.0f;
    static constexpr float k_CANVAS_HEIGHT = 720.0f;

    KeInputReplay();

    // Adds the script's events. Returns 1, or 0 with the offending entry in outError
    // and nothing added (unknown key or button, a frame outside 1 to 100000000, a
    // value outside its range, a malformed entry).
    unsigned int Parse(const char* pScript, std::string& outError);
    // Main thread, before the application opens: attaches the virtual pad when the
    // script uses one. Returns 0 when the platform could not make one.
    unsigned int Prepare();
    // Game thread: sends every event of this frame (and any earlier one not yet sent)
    // in script order.
    void ApplyFrame(unsigned int frame);
    // Main thread, after the application closed: removes the virtual pad.
    void Release();

    const std::vector<Event>& GetEvents() const { return m_events; }
    unsigned int GetUsesPad() const;
    static const char* Syntax();

    KeInputReplay_Platform m_platform;

private:
    unsigned int ParseEntry(const std::string& entry, std::vector<Event>& ioEvents, std::string& outError) const;

    std::vector<Event> m_events;   // sorted by frame, script order kept within one
    size_t m_uNext;
    float m_fFingerX, m_fFingerY;   // where the finger last was, fractions of the window
};
