#pragma once

#include "engine/core/KeCoreColourU8T.h"
#include "engine/core/KeStringT.h"
#include "engine/ui/KeUITouch.h"

#include <cstdint>

// The developer front end's touch rectangles and how touches and gamepads
// drive them. Sixteen rectangles sit on the screen, in two views: view 0
// shows rectangles 0 to 8, view 1 rectangles 0 to 3 and 8 to 15; a rectangle
// not shown is neither hit nor triggered by its buttons.
//
// A tap of at most 0.5 s acts once, when it is released; a longer hold acts
// every 0.025 s after the first 0.5 s and not again when released; a touch
// pressed on one rectangle and released on another does nothing. The pad's
// directions hold and repeat the same way on the Up, Down, Left and Right
// rectangles; a rectangle with buttons acts when they are released; the
// right shoulder (and 0x8000, which no pad sets) steps the stage.
//
// Game thread.
class DebugFrontEndInput
{
public:
    typedef KeCoreColourU8T<0, 1, 2, 3> Colour;

    // A rectangle, normalised to the window with y downwards.
    struct HitRect
    {
        float m_x;
        float m_y;
        float m_width;
        float m_height;
        KeStringT<char> m_label;
        Colour m_colour;
        uint32_t m_buttonMask;  // 0xFFFFFFFF for none
    };

    // What the rectangles and the stage buttons do, told by Update.
    class Actions
    {
    public:
        virtual void ChangeRect(unsigned int rect) = 0;
        // -1 or +1 on the stage row.
        virtual void StepStage(int dir) = 0;

    protected:
        ~Actions() = default;
    };

    // One gamepad's buttons this frame and last.
    struct Pad
    {
        uint32_t m_current = 0;
        uint32_t m_previous = 0;
    };

    static constexpr unsigned int k_RECT_COUNT = 16;
    static constexpr unsigned int k_NONE = 0xFFFFFFFFu;
    static constexpr uint32_t k_NO_BUTTONS = 0xFFFFFFFFu;
    static constexpr float k_TAP_TIME = 0.5f;
    static constexpr float k_REPEAT_TIME = 0.025f;
    static constexpr uint32_t k_PAD_UP = 0x2;
    static constexpr uint32_t k_PAD_DOWN = 0x4;
    static constexpr uint32_t k_PAD_LEFT = 0x8;
    static constexpr uint32_t k_PAD_RIGHT = 0x10;
    static constexpr uint32_t k_PAD_STAGE_BACK = 0x2000;
    static constexpr uint32_t k_PAD_STAGE_FORWARD = 0x8000;

    enum eRect : unsigned int
    {
        RECT_DOWN = 0,
        RECT_LEFT = 1,
        RECT_UP = 2,
        RECT_RIGHT = 3,
        RECT_START = 4,
        RECT_FREE_RUN = 5,
        RECT_FRONT_END = 6,
        RECT_EDIT_TRACKS = 7,
        RECT_TOGGLE_VIEW = 8,
        RECT_TEST_SOCIAL = 13,
        RECT_TEST_LEADERBOARD = 14,
        RECT_UPLOAD_TIMES = 15,
    };

    // Rectangle i of the table (0 to 15, unchecked).
    static const HitRect& GetRect(unsigned int i);
    // Relabels rectangle 7 ("Edit Tracks" / "Save Tracks").
    static void SetRectLabel(unsigned int i, const char* label);
    // Where the stage picture goes; not touchable.
    static const HitRect& GetTrackPicture();
    static unsigned int IsRectShown(unsigned int i, unsigned int view);

    DebugFrontEndInput() { Reset(); }
    // No rectangle held, timers at 0.
    void Reset();

    // One frame: the pads' directions and stage buttons first, then every
    // shown rectangle's buttons and touches, in rectangle order.
    void Update(float dt, const Pad* pads, unsigned int padCount, const KeUITouch* touches, unsigned int touchCount,
                unsigned int view, Actions& actions);

    unsigned int GetActiveRect() const { return m_active; }
    float GetHoldTime() const { return m_fHold; }

private:
    void UpdatePad(float dt, const Pad& pad, Actions& actions);
    // Adds the frame to the hold and runs the action every repeat past the tap time.
    void Hold(float dt, Actions& actions);
    void Release(Actions& actions);

    unsigned int m_active;
    float m_fHold;
    float m_fRepeat;
};
