#pragma once

#include "engine/core/KeCoreArray.h"
#include "engine/core/KeCoreColourF32T.h"
#include "engine/core/KeMatrix4.h"
#include "engine/ui/KeUIRect.h"

class KeUIControlCanvas;

// The scrolling aid of list-like panels: a scroll offset between 0 and a
// maximum that eases toward a target, follows a dragging finger, flings when
// the finger lifts and slows down, and a thin bar with a thumb at the right of
// the list. Not a control: a panel holds one by value, forwards its touches
// (vertical positions in canvas units) and reads the offset back. Game thread.
class KeUIScrollBar
{
public:
    struct TouchHistory
    {
        float m_fAge = 0.0f;   // seconds
        float m_fUnused = 0.0f;
        float m_fOffset = 0.0f;
    };
    // Units per second the fling loses each second.
    static constexpr float k_flingDecay = 1500.0f;
    static constexpr float k_barWidth = 20.0f;
    static constexpr float k_minThumb = 20.0f;

    KeUIScrollBar();

    void Reset();
    void ResetTouchHistory();
    void SetScrollOffset(float offset);
    void SetTargetScroll(float target);
    void SetMaxScroll(float maximum);
    void SetFromRect(const KeUIRect& area);
    void StartTouchScroll(float position);
    void UpdateTouchScroll(float position);
    // Turns the last tenth of a second of the drag into a fling; a history whose
    // oldest entry has no age yet gives none.
    void StopTouchScroll();
    float GetTouchScrollDelta() const { return m_fTouchStartOffset - m_fScrollOffset; }
    void Update(float dt);
    void Render(KeUIControlCanvas* canvas, const KeCoreColourF32T<0, 1, 2, 3>& colour, const KeMatrix4& matrix) const;

    float GetScrollOffset() const { return m_fScrollOffset; }
    float GetTargetScroll() const { return m_fTargetScroll; }
    float GetFlingSpeed() const { return m_fFlingSpeed; }
    // The thumb's height for the bar and maximum (the bar's height when none is drawn).
    float GetThumbHeight() const;
    const KeUIRect& GetContentRect() const { return m_contentRect; }

private:
    float Clamp(float value) const;

    float m_fTouchStartOffset;
    float m_fTouchStartPosition;
    float m_fScrollOffset;
    float m_fTargetScroll;
    float m_fMaxScroll;
    float m_fBarWidth;
    KeUIRect m_barRect;
    KeUIRect m_contentRect;
    KeCoreArray<TouchHistory> m_history;
    float m_fFlingSpeed;
};
