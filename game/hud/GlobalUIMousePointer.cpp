/*
 * Drives an on-screen pointer that sits on the focused control. OnUpdate merges gamepads and the
 * first keyboard into one focus event, and UpdateMouseFocus sends it to the handler chosen by
 * GetCurrentFocusHandler and takes the focus box's centre as the new target. A focus change
 * restarts the glide and disarms the A button until it is pressed again. Positions are stored as
 * fractions of the canvas and scaled only when written to the control.
 */
#include "game/hud/GlobalUIMousePointer.h"

#include "engine/app/KeInputManager.h"
#include "engine/ui/KeUIControlCanvas.h"
#include "game/hud/GlobalUIScreenNames.h"

#include <cmath>

namespace
{
const float k_PI = 3.14159265358979f;

// Single bits, so directions from several devices can be merged with OR.
enum eDirectionBit : unsigned int
{
    DIR_UP = 1,
    DIR_DOWN = 2,
    DIR_LEFT = 4,
    DIR_RIGHT = 8,
};

// The keyboard's arrows (usage ids) as d-pad directions, and Return as A.
const struct
{
    unsigned int m_uKey;
    unsigned int m_uBit;
} k_ARROWS[] = {{82, DIR_UP}, {81, DIR_DOWN}, {80, DIR_LEFT}, {79, DIR_RIGHT}};
const unsigned int k_KEY_RETURN = 40;

unsigned int PadDirections(unsigned int buttons)
{
    return ((buttons & KeGamepad::eButton_Up) ? DIR_UP : 0u) | ((buttons & KeGamepad::eButton_Down) ? DIR_DOWN : 0u) |
           ((buttons & KeGamepad::eButton_Left) ? DIR_LEFT : 0u) |
           ((buttons & KeGamepad::eButton_Right) ? DIR_RIGHT : 0u);
}

// Opposite directions cancel out: left with right gives x 0. Up is positive, so up with right
// gives (1, 1).
void DirectionToAxes(unsigned int directions, float& outX, float& outY)
{
    outX = ((directions & DIR_RIGHT) ? 1.0f : 0.0f) - ((directions & DIR_LEFT) ? 1.0f : 0.0f);
    outY = ((directions & DIR_UP) ? 1.0f : 0.0f) - ((directions & DIR_DOWN) ? 1.0f : 0.0f);
}

// The stick as a d-pad on one axis: beyond the threshold in both frames is held;
// beyond it last frame and no longer now is released.
void StickDirections(float previous, float current, unsigned int positiveBit, unsigned int negativeBit,
                     unsigned int& ioHeld, unsigned int& ioReleased)
{
    // Pushing the stick past the threshold reports nothing in that frame, held from the next frame
    // on, and released when it comes back. The stick therefore never produces a press.
    const float t = GlobalUIMousePointer::k_STICK_THRESHOLD;
    if (previous > t && current > t)
        ioHeld |= positiveBit;
    if (previous < -t && current < -t)
        ioHeld |= negativeBit;
    if (previous >= t && !(current >= t))
        ioReleased |= positiveBit;
    if (previous <= -t && !(current <= -t))
        ioReleased |= negativeBit;
}
}

GlobalUIMousePointer::GlobalUIMousePointer()
    : HUDObjBase("mouse", GlobalUIScreenNames::k_LAYOUT_PREFIX, nullptr), m_pPointerControl(nullptr), m_bEnabled(1),
      m_bPressArmed(1), m_fHeldTime(0.0f), m_fRepeatTime(0.0f), m_bWaitForFirstInput(1),
      m_current(0.5f, 0.5f, 0.0f, 0.0f), m_from(0.5f, 0.5f, 0.0f, 0.0f), m_target(0.5f, 0.5f, 0.0f, 0.0f),
      m_fGlide(1.0f), m_bDirectionLatched(0)
{
    if (m_pControl)
        m_pPointerControl = m_pControl->FindFirstDecendantByName("mouse_pointer");
}

// The handlers aren't owned here. Clearing their listener keeps them from calling into a destroyed
// pointer.
GlobalUIMousePointer::~GlobalUIMousePointer()
{
    for (const Entry& entry : m_focusHandlers)
    {
        if (entry.m_pHandler)
            entry.m_pHandler->SetListener(nullptr);
    }
    m_focusHandlers.IntDeleteAll();
}

void GlobalUIMousePointer::AddFocusHandler(unsigned int priority, KeUIFocusHandler* pHandler)
{
    if (!pHandler)
        return;
    // Removing first means a handler is listed at most once, and adding it again just changes its
    // priority.
    RemoveFocusHandler(pHandler);
    unsigned int at = 0;
    // Sorted by ascending number, with a newcomer ahead of its equals: adding priority 3 to 1, 3,
    // 5 puts it at index 1.
    while (at < m_focusHandlers.GetCount() && m_focusHandlers[at].m_uPriority < priority)
        ++at;
    Entry entry;
    entry.m_uPriority = priority;
    entry.m_pHandler = pHandler;
    // This Add only makes room; the loop then shifts the later entries back and the slot is
    // overwritten.
    m_focusHandlers.Add(entry);
    for (unsigned int i = m_focusHandlers.GetCount() - 1; i > at; --i)
        m_focusHandlers[i] = m_focusHandlers[i - 1];
    m_focusHandlers[at] = entry;
}

void GlobalUIMousePointer::RemoveFocusHandler(KeUIFocusHandler* pHandler)
{
    for (unsigned int i = 0; i < m_focusHandlers.GetCount(); ++i)
    {
        if (m_focusHandlers[i].m_pHandler != pHandler)
            continue;
        for (unsigned int j = i; j + 1 < m_focusHandlers.GetCount(); ++j)
            m_focusHandlers[j] = m_focusHandlers[j + 1];
        m_focusHandlers.SetCount(m_focusHandlers.GetCount() - 1);
        if (pHandler)
            pHandler->SetListener(nullptr);
        return;
    }
}

KeUIFocusHandler* GlobalUIMousePointer::GetCurrentFocusHandler() const
{
    if (m_focusHandlers.GetCount() == 0)
        return nullptr;
    // The lowest priority number that holds focus wins. If none does, the last entry, with the
    // highest number, receives the input.
    for (const Entry& entry : m_focusHandlers)
    {
        if (entry.m_pHandler->GetFocus())
            return entry.m_pHandler;
    }
    return m_focusHandlers[m_focusHandlers.GetCount() - 1].m_pHandler;
}

unsigned int GlobalUIMousePointer::UpdateMouseFocus(float, const KeUIFocusEvent& event)
{
    KeUIFocusHandler* pHandler = GetCurrentFocusHandler();
    if (!pHandler)
        return 0;
    // Set before Update so that a focus change caused by this very event reaches OnFocusChanged.
    pHandler->SetListener(this);
    pHandler->Update(event);
    return SetMousePositionFromFocus();
}

unsigned int GlobalUIMousePointer::SetMousePositionFromFocus()
{
    KeUIFocusHandler* pHandler = GetCurrentFocusHandler();
    if (!pHandler || !pHandler->GetFocus())
        return 0;
    const KeAABB_MinMax box = pHandler->GetFocus()->GetFocusAABB(pHandler->GetFocusArea(), 0);
    float width = 1.0f, height = 1.0f;
    if (m_pPointerControl && m_pPointerControl->GetCanvas())
    {
        width = m_pPointerControl->GetCanvas()->m_rect.width;
        height = m_pPointerControl->GetCanvas()->m_rect.height;
    }
    // An empty canvas would divide by zero, so both sizes fall back to 1.
    if (!(width > 0.0f) || !(height > 0.0f))
        width = height = 1.0f;
    // The box's centre as a fraction: 100 to 300 on a canvas 800 wide gives 200 / 800 = 0.25.
    m_target.x = (box.min.x + box.max.x) * 0.5f / width;
    m_target.y = (box.min.y + box.max.y) * 0.5f / height;
    return 1;
}

void GlobalUIMousePointer::OnFocusChanged()
{
    // Starts from the drawn position, so a change in mid-glide doesn't make the pointer jump.
    // Disarming keeps an A press begun on the old control from sending hold or release to the new
    // one.
    m_from = m_current;
    m_fGlide = 0.0f;
    m_bPressArmed = 0;
}

void GlobalUIMousePointer::OnUpdate(float dt)
{
    if (!m_bEnabled)
    {
        // While disabled no input is read and no handler updated; only the fade-out and the glide
        // go on.
        SetTargetAlpha(0.0f, 0);
        m_fGlide = m_fGlide + k_GLIDE_PER_SECOND * dt < 1.0f ? m_fGlide + k_GLIDE_PER_SECOND * dt : 1.0f;
        return;
    }

    // Every gamepad's d-pad, A and left stick, with the keyboard's arrows and Return.
    unsigned int pressed = 0, released = 0, held = 0;
    unsigned int aPressed = 0, aHeld = 0, aReleased = 0;
    float stickX = 0.0f, stickY = 0.0f, stickPrevX = 0.0f, stickPrevY = 0.0f;
    if (g_pInputManager)
    {
        for (unsigned int i = 0; i < g_pInputManager->m_uNumGamepads && i < KeInputManager::k_MAX_GAMEPADS; ++i)
        {
            const KeGamepad& pad = g_pInputManager->m_gamepads[i];
            const unsigned int now = PadDirections(pad.m_uButtons), before = PadDirections(pad.m_uButtonsPrev);
            // Edges come from comparing two frames. With up (1) before and up plus right (9) now,
            // pressed is 8, held is 1 and released is 0.
            pressed |= now & ~before;
            released |= before & ~now;
            held |= now & before;
            const unsigned int aNow = pad.m_uButtons & KeGamepad::eButton_A;
            const unsigned int aBefore = pad.m_uButtonsPrev & KeGamepad::eButton_A;
            aPressed |= aNow && !aBefore;
            aHeld |= aNow && aBefore;
            aReleased |= !aNow && aBefore;
            // Sticks of all pads are summed, so opposite pushes on two pads cancel out.
            stickX += pad.m_fValues[KeGamepad::eAnalog_LeftX];
            stickY += pad.m_fValues[KeGamepad::eAnalog_LeftY];
            stickPrevX += pad.m_fValuesPrev[KeGamepad::eAnalog_LeftX];
            stickPrevY += pad.m_fValuesPrev[KeGamepad::eAnalog_LeftY];
        }
        if (g_pInputManager->m_uNumKeyboards > 0)
        {
            const KeKeyboard& keyboard = g_pInputManager->m_keyboards[0];
            for (const auto& arrow : k_ARROWS)
            {
                const unsigned int now = keyboard.m_uKeys[arrow.m_uKey], before = keyboard.m_uKeysPrev[arrow.m_uKey];
                pressed |= now && !before ? arrow.m_uBit : 0u;
                released |= !now && before ? arrow.m_uBit : 0u;
                held |= now && before ? arrow.m_uBit : 0u;
            }
            const unsigned int now = keyboard.m_uKeys[k_KEY_RETURN], before = keyboard.m_uKeysPrev[k_KEY_RETURN];
            aPressed |= now && !before;
            aHeld |= now && before;
            aReleased |= !now && before;
        }
    }
    float analogueX = 0.1f * stickX, analogueY = 0.1f * stickY;

    // The stick on its stronger axis of the previous frame (y when equal).
    if (std::fabs(stickPrevX) > std::fabs(stickPrevY))
        StickDirections(stickPrevX, stickX, DIR_RIGHT, DIR_LEFT, held, released);
    else
        StickDirections(stickPrevY, stickY, DIR_UP, DIR_DOWN, held, released);
    // Only the stronger axis of the current frame is passed on; x wins a tie.
    if (std::fabs(analogueX) >= std::fabs(analogueY))
        analogueY = 0.0f;
    else
        analogueX = 0.0f;

    KeUIFocusEvent event;
    // Event types 0, 1 and 2 are A going down, held and up. Held and up are sent only while armed.
    const unsigned int armed = m_bPressArmed;
    if (aPressed)
    {
        event.m_uType = 0;
        m_bPressArmed = 1;
    }
    else if (aHeld && armed)
        event.m_uType = 1;
    else if (aReleased && armed)
        event.m_uType = 2;
    else
        event.m_uType = KeUIFocusEvent::k_typeNone;

    unsigned int step = 0;
    if (pressed)
    {
        // A press steps at once and sets the latch, so letting go of the same button doesn't step
        // a second time.
        step = pressed;
        m_bDirectionLatched = 1;
    }
    else if (released)
    {
        // With no press before it, as with a stick flick, the release itself makes the step.
        if (!m_bDirectionLatched)
            step = released;
        m_bDirectionLatched = 0;
    }
    else if (held)
    {
        m_fHeldTime += dt;
        m_fRepeatTime += dt;
        const float h = m_fHeldTime;
        if (h > k_REPEAT_DELAY)
        {
            // The repeat interval slides from slow to fast as the hold goes on: halfway between
            // the delay and full speed f is 0.5 and the interval is the mean of the two.
            const float f = h > k_REPEAT_FULL_SPEED ? 1.0f : (h - k_REPEAT_DELAY) / (k_REPEAT_FULL_SPEED - k_REPEAT_DELAY);
            const float interval = f * k_REPEAT_FAST + (1.0f - f) * k_REPEAT_SLOW;
            if (m_fRepeatTime > interval)
            {
                step = held;
                m_fRepeatTime = 0.0f;
            }
        }
    }
    else
    {
        // The timers restart only in an update with no direction pressed, released or held.
        m_fHeldTime = 0.0f;
        m_fRepeatTime = 0.0f;
    }
    float x = 0.0f, y = 0.0f;
    DirectionToAxes(step, x, y);
    event.m_values[0] = event.m_values[2] = x;
    event.m_values[1] = event.m_values[3] = y;
    event.m_values[4] = analogueX;
    event.m_values[5] = analogueY;

    if (!event.GetNoTouch())
    {
        // The first input only wakes the pointer: it is replaced by a blank event of type 3, and
        // disarming drops the hold and release that would follow an A press.
        if (m_bWaitForFirstInput)
        {
            event = KeUIFocusEvent();
            event.m_uType = 3;
            m_bPressArmed = 0;
            m_fHeldTime = 0.0f;
            m_fRepeatTime = 0.0f;
        }
        m_bWaitForFirstInput = 0;
    }
    m_lastEvent = event;

    // UpdateMouseFocus stands first in the condition so that the handler is updated even while the
    // pointer waits for input.
    const unsigned int visible = UpdateMouseFocus(dt, event) && !m_bWaitForFirstInput ? 1u : 0u;
    // A pointer that was fully hidden appears right on its target instead of gliding in from an
    // old position.
    if (visible && m_fAlpha == 0.0f)
    {
        m_from = m_target;
        m_fGlide = 1.0f;
    }
    SetTargetAlpha(visible ? 1.0f : 0.0f, 0);
    m_fGlide = m_fGlide + k_GLIDE_PER_SECOND * dt < 1.0f ? m_fGlide + k_GLIDE_PER_SECOND * dt : 1.0f;

    if (!visible || !m_pPointerControl || !m_pPointerControl->GetCanvas())
        return;
    const float width = m_pPointerControl->GetCanvas()->m_rect.width;
    const float height = m_pPointerControl->GetCanvas()->m_rect.height;
    KeUIControlBase& pointer = *m_pPointerControl;

    // Turn the pointer over where it would reach past the bottom of the canvas.
    const float rotation = pointer.m_localTransform.m_fRotation;
    // Measures the pointer unrotated at its final position, with a zero time step and the rotation
    // animation off, so the flip depends on where it will land and not on its current pose.
    pointer.m_localTransform.m_fRotation = 0.0f;
    pointer.m_localTransform.m_fPositionX = m_target.x * width;
    pointer.m_localTransform.m_fPositionY = m_target.y * height;
    pointer.m_localTransform.m_uDirty = 1;
    pointer.m_uRotationAnimating = 0;
    pointer.TraverseUpdate(0.0f);
    const KeAABB_MinMax box = pointer.CalculateFocusAABB(pointer.m_rect);
    // Puts the real rotation back, so the turn animates from the current angle.
    pointer.m_localTransform.m_fRotation = rotation;
    pointer.m_localTransform.m_uDirty = 1;
    pointer.m_fRotationTarget = box.max.y >= height ? k_PI : 0.0f;
    pointer.m_fRotationSpeed = 6.0f * k_PI;
    pointer.m_uRotationAnimating = pointer.m_fRotationTarget != rotation ? 1u : 0u;

    const float g = m_fGlide < 0.0f ? 0.0f : (m_fGlide > 1.0f ? 1.0f : m_fGlide);
    // Cosine easing, slow at both ends: g of 0 gives 0, 0.25 about 0.15, 0.5 gives 0.5 and 1 gives
    // 1.
    const float w = (1.0f + std::cos(k_PI * (1.0f - g))) * 0.5f;
    m_current.x = m_target.x * w + m_from.x * (1.0f - w);
    m_current.y = m_target.y * w + m_from.y * (1.0f - w);
    // Replaces the position that was set for the measurement above.
    pointer.m_localTransform.m_fPositionX = m_current.x * width;
    pointer.m_localTransform.m_fPositionY = m_current.y * height;
    pointer.m_localTransform.m_uDirty = 1;
}
