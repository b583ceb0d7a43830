#pragma once

#include "engine/core/KeCoreArray.h"
#include "engine/core/KeVector4.h"
#include "engine/ui/KeUIControlBase.h"
#include "engine/ui/KeUIFocusEvent.h"
#include "engine/ui/KeUIFocusHandler.h"
#include "game/hud/HUDObjBase.h"

// The overlay's pointer (slot 0): lets a game controller, or the keyboard's arrows
// and Return, drive every screen made for touch. Each frame it turns the d-pad, the
// left stick and A of every gamepad (arrows and Return count as d-pad and A) into
// one focus event, gives it to the first registered focus handler that has a focus
// (lowest priority number first; the last one when none has), and draws a pointer
// that glides to the focused control's centre. Hidden until the first input, which
// only reveals it. Game thread.
class GlobalUIMousePointer : public HUDObjBase, public KeUIFocusHandler::Listener
{
public:
    GlobalUIMousePointer();
    ~GlobalUIMousePointer() override;

    void OnUpdate(float dt) override;
    void OnFocusChanged() override;

    // Registers a handler (once: an earlier entry is dropped), in front of those of
    // equal priority.
    void AddFocusHandler(unsigned int priority, KeUIFocusHandler* pHandler);
    void RemoveFocusHandler(KeUIFocusHandler* pHandler);
    KeUIFocusHandler* GetCurrentFocusHandler() const;
    // One navigation step on the current handler; 1 when a control has the focus.
    unsigned int UpdateMouseFocus(float dt, const KeUIFocusEvent& event);
    unsigned int SetMousePositionFromFocus();
    KeUIControlBase::Colour GetColour() const { return KeUIControlBase::Colour(1.0f, 1.0f, 1.0f, m_fAlpha); }

    unsigned int GetHandlerCount() const { return m_focusHandlers.GetCount(); }
    KeUIFocusHandler* GetHandler(unsigned int index) const { return m_focusHandlers[index].m_pHandler; }
    unsigned int GetHandlerPriority(unsigned int index) const { return m_focusHandlers[index].m_uPriority; }
    // The event the last OnUpdate handed on (tests read it).
    const KeUIFocusEvent& GetLastEvent() const { return m_lastEvent; }

    static constexpr float k_STICK_THRESHOLD = 0.35f;
    static constexpr float k_REPEAT_DELAY = 0.3f;
    static constexpr float k_REPEAT_FULL_SPEED = 1.25f;
    static constexpr float k_REPEAT_SLOW = 0.1f;
    static constexpr float k_REPEAT_FAST = 0.005f;
    static constexpr float k_GLIDE_PER_SECOND = 6.0f;

    KeUIControlBase* m_pPointerControl;
    unsigned int m_bEnabled;
    unsigned int m_bPressArmed;
    float m_fHeldTime;
    float m_fRepeatTime;
    unsigned int m_bWaitForFirstInput;
    KeVector4 m_current;
    KeVector4 m_from;
    KeVector4 m_target;
    float m_fGlide;
    unsigned int m_bDirectionLatched;

private:
    struct Entry
    {
        unsigned int m_uPriority = 0;
        KeUIFocusHandler* m_pHandler = nullptr;
    };
    KeCoreArray<Entry> m_focusHandlers;   // by priority, lowest first
    KeUIFocusEvent m_lastEvent;
};
