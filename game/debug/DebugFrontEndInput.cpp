/*
 * Turns gamepad buttons and touches into ChangeRect and StepStage calls, using one fixed table of
 * screen rectangles. Update runs once a frame: it passes each pad through UpdatePad, then walks
 * the rectangles the view shows and tests buttons and touches against them. Pad directions and
 * touches share one active rectangle and one pair of timers. Hold repeats the action once a press
 * outlasts the tap time, and Release acts only for a press that did not.
 */
#include "game/debug/DebugFrontEndInput.h"

#include "engine/core/KeCoreColourStatic.h"

namespace
{
typedef DebugFrontEndInput::HitRect HitRect;
typedef KeCoreColourStatic<KeCoreColourU8T<0, 1, 2, 3> > Colours;

const float k_W = 0.1f;
const float k_H = 0.125f;
// For the masks in the table. Inside the member functions below, k_NONE means the class's own
// constant for no rectangle, because class scope is searched first.
const uint32_t k_NONE = DebugFrontEndInput::k_NO_BUTTONS;

// Built on first use and kept to the end of the program; rectangle 7's label
// changes with edit mode.
HitRect* Rects()
{
    // A row's position is its number in eRect and the number ChangeRect receives, so the order
    // must stay. Rows 4 and 11 share one place, as do rows 5 and 12; this works because no view
    // shows both of a pair.
    static HitRect s_rects[DebugFrontEndInput::k_RECT_COUNT] = {
        {0.5f, 0.85f, k_W, k_H, "Down", Colours::WHITE, k_NONE},
        {0.39f, 0.775f, k_W, k_H, "Left", Colours::WHITE, k_NONE},
        {0.5f, 0.7f, k_W, k_H, "Up", Colours::WHITE, k_NONE},
        {0.61f, 0.775f, k_W, k_H, "Right", Colours::WHITE, k_NONE},
        {0.75f, 0.7f, k_W, k_H, "Start", Colours::YELLOW, 0x100},
        {0.75f, 0.85f, k_W, k_H, "Free Run", Colours::GREEN, 0x20},
        {0.86f, 0.775f, k_W, k_H, "FrontEnd", Colours::RED, 0x40},
        {0.5f, 0.05f, k_W, k_H, "EditTracks", KeCoreColourU8T<0, 1, 2, 3>(0, 128, 255, 255), 0x80},
        {0.39f, 0.05f, k_W, k_H, "Toggle View", Colours::MAGENTA, k_NONE},
        {0.86f, 0.7f, k_W, k_H, "Preload Video", Colours::WHITE, k_NONE},
        {0.86f, 0.85f, k_W, k_H, "Show Video", Colours::WHITE, k_NONE},
        {0.75f, 0.7f, k_W, k_H, "Preload Image", Colours::ORANGE, k_NONE},
        {0.75f, 0.85f, k_W, k_H, "Show Image", Colours::ORANGE, k_NONE},
        {0.5f, 0.3f, k_W, k_H, "Test Facebook", Colours::YELLOW, k_NONE},
        {0.5f, 0.45f, k_W, k_H, "Test Leaderboard", Colours::CYAN, k_NONE},
        {0.39f, 0.45f, k_W, k_H, "Upload Times", Colours::RED, k_NONE},
    };
    return s_rects;
}

const uint32_t k_DIRECTIONS = DebugFrontEndInput::k_PAD_UP | DebugFrontEndInput::k_PAD_DOWN |
                              DebugFrontEndInput::k_PAD_LEFT | DebugFrontEndInput::k_PAD_RIGHT;

bool Inside(const HitRect& rect, float x, float y)
{
    // Edges count as inside: Up covers x 0.5 to 0.6 and y 0.7 to 0.825. The next column starts at
    // 0.61, so one touch cannot hit both.
    return x >= rect.m_x && x <= rect.m_x + rect.m_width && y >= rect.m_y && y <= rect.m_y + rect.m_height;
}
} // namespace

const HitRect& DebugFrontEndInput::GetRect(unsigned int i)
{
    return Rects()[i];
}

void DebugFrontEndInput::SetRectLabel(unsigned int i, const char* label)
{
    if (i < k_RECT_COUNT)
        Rects()[i].m_label = label;
}

const HitRect& DebugFrontEndInput::GetTrackPicture()
{
    // Kept out of the table, so Update never tests it.
    static const HitRect s_picture = {0.6375f, 0.03f, 0.34f, 0.6f, "Track", Colours::WHITE, 0};
    return s_picture;
}

unsigned int DebugFrontEndInput::IsRectShown(unsigned int i, unsigned int view)
{
    if (i >= k_RECT_COUNT)
        return 0;
    if (view == 0)
        return i <= RECT_TOGGLE_VIEW ? 1u : 0u;
    // Rows 4 to 7 are the ones with button masks, so those buttons work in view 0 alone.
    return (i <= RECT_RIGHT || i >= RECT_TOGGLE_VIEW) ? 1u : 0u;
}

void DebugFrontEndInput::Reset()
{
    m_active = k_NONE;
    m_fHold = 0.0f;
    m_fRepeat = 0.0f;
}

void DebugFrontEndInput::Hold(float dt, Actions& actions)
{
    m_fHold += dt;
    if (m_fHold <= k_TAP_TIME)
        return;
    // The repeat timer starts only past the tap time. At 60 frames a second it reads 0.017, then
    // 0.033, which passes 0.025, so the action runs every second frame.
    m_fRepeat += dt;
    if (m_fRepeat > k_REPEAT_TIME)
    {
        if (m_active < k_RECT_COUNT)
            actions.ChangeRect(m_active);
        m_fRepeat = 0.0f;
    }
}

void DebugFrontEndInput::Release(Actions& actions)
{
    // A hold past the tap time has gone to the repeats in Hold, so letting go adds no further
    // action. The range check also rules out k_NONE.
    if (m_fHold <= k_TAP_TIME && m_active < k_RECT_COUNT)
        actions.ChangeRect(m_active);
    m_fHold = 0.0f;
    m_active = k_NONE;
}

void DebugFrontEndInput::UpdatePad(float dt, const Pad& pad, Actions& actions)
{
    const uint32_t pressed = pad.m_current & ~pad.m_previous;
    if (pressed & k_DIRECTIONS)
    {
        // A newly pressed direction restarts both timers, even while another is still held.
        m_fHold = 0.0f;
        m_fRepeat = 0.0f;
        // The first direction held, in the order up, down, left, right.
        const uint32_t held = pad.m_current;
        m_active = (held & k_PAD_UP)     ? RECT_UP
                   : (held & k_PAD_DOWN) ? RECT_DOWN
                   : (held & k_PAD_LEFT) ? RECT_LEFT
                                         : RECT_RIGHT;
    }
    else if (pad.m_current & k_DIRECTIONS)
        Hold(dt, actions);
    else if (pad.m_previous & k_DIRECTIONS)
        Release(actions);
    else
    {
        // Reached only when no direction is down now or was last frame, so the stage does not step
        // while the directions are in use.
        const uint32_t released = pad.m_previous & ~pad.m_current;
        if (released & k_PAD_STAGE_BACK)
            actions.StepStage(-1);
        if (released & k_PAD_STAGE_FORWARD)
            actions.StepStage(+1);
    }
}

void DebugFrontEndInput::Update(float dt, const Pad* pads, unsigned int padCount, const KeUITouch* touches,
                                unsigned int touchCount, unsigned int view, Actions& actions)
{
    for (unsigned int p = 0; pads && p < padCount; ++p)
        UpdatePad(dt, pads[p], actions);

    // A release outside the active rectangle lets it go only once every
    // rectangle has seen the touch: let go at once, the rectangle the touch
    // was released on would take it for a fresh tap.
    unsigned int releasedOutside = 0;
    for (unsigned int i = 0; i < k_RECT_COUNT; ++i)
    {
        if (!IsRectShown(i, view))
            continue;
        const HitRect& rect = GetRect(i);
        // Without this test the all-ones mask would match any button.
        if (rect.m_buttonMask != k_NO_BUTTONS)
        {
            for (unsigned int p = 0; pads && p < padCount; ++p)
            {
                if ((pads[p].m_previous & rect.m_buttonMask) && !(pads[p].m_current & rect.m_buttonMask))
                    actions.ChangeRect(i);
            }
        }
        // While one rectangle is active the others ignore touches, though their buttons, handled
        // above, still work.
        if (m_active != k_NONE && m_active != i)
            continue;
        for (unsigned int t = 0; touches && t < touchCount; ++t)
        {
            const KeUITouch& touch = touches[t];
            if (!Inside(rect, touch.m_fX, touch.m_fY))
            {
                if (touch.m_uType == KeUITouch::eType_Release)
                    releasedOutside = 1;
                continue;
            }
            switch (touch.m_uType)
            {
            case KeUITouch::eType_Press:
                m_active = i;
                m_fHold = 0.0f;
                m_fRepeat = 0.0f;
                break;
            case KeUITouch::eType_Held:
                // A finger that slides onto a rectangle while none is active takes it over,
                // without a press.
                m_active = i;
                Hold(dt, actions);
                break;
            case KeUITouch::eType_Release:
                m_active = i;
                Release(actions);
                releasedOutside = 0;
                break;
            default:
                break;
            }
        }
    }
    if (releasedOutside)
    {
        m_fHold = 0.0f;
        m_active = k_NONE;
    }
}
