/*
 * Keeps a scroll position, moves it by easing, dragging and flinging, and draws the bar. Two
 * values carry the state: the current offset, and the target that Update eases it toward. Dragging
 * and flinging write both at once, so the easing has no gap to close. A drag runs through
 * StartTouchScroll, UpdateTouchScroll and StopTouchScroll, while Update ages the recorded moves
 * from which the last call derives the fling speed.
 */
#include "engine/ui/KeUIScrollBar.h"

#include "engine/ui/KeUIControlCanvas.h"

#include <cmath>

KeUIScrollBar::KeUIScrollBar()
    : m_fTouchStartOffset(0.0f), m_fTouchStartPosition(0.0f), m_fScrollOffset(0.0f), m_fTargetScroll(0.0f),
      m_fMaxScroll(0.0f), m_fBarWidth(k_barWidth), m_fFlingSpeed(0.0f)
{
    m_history.GrowTo(30);
}

// A negative maximum, as when the content is shorter than the view, counts as 0. With a maximum of
// 100, -5 becomes 0 and 130 becomes 100; with -40 everything becomes 0.
float KeUIScrollBar::Clamp(float value) const
{
    const float most = m_fMaxScroll > 0.0f ? m_fMaxScroll : 0.0f;
    return value < 0.0f ? 0.0f : (value > most ? most : value);
}

void KeUIScrollBar::Reset()
{
    ResetTouchHistory();
    m_fTouchStartPosition = 0.0f;
    m_fScrollOffset = 0.0f;
    m_fTargetScroll = 0.0f;
    m_fMaxScroll = 0.0f;
    m_barRect = KeUIRect();
}

void KeUIScrollBar::ResetTouchHistory()
{
    m_fFlingSpeed = 0.0f;
    m_history.RemoveAll();
}

// Jumps at once, since equal offset and target leave nothing to ease. The value is clamped to the
// current maximum, so SetMaxScroll has to come first; after Reset any offset would become 0.
void KeUIScrollBar::SetScrollOffset(float offset)
{
    m_fScrollOffset = m_fTargetScroll = Clamp(offset);
}

void KeUIScrollBar::SetTargetScroll(float target)
{
    m_fTargetScroll = Clamp(target);
}

void KeUIScrollBar::SetMaxScroll(float maximum)
{
    m_fMaxScroll = maximum;
    m_fScrollOffset = Clamp(m_fScrollOffset);
}

// Splits the area into a strip on the right and the content to its left. For x 10, width 200 and a
// bar width of 16, the bar starts at 194 and the content is 184 wide.
void KeUIScrollBar::SetFromRect(const KeUIRect& area)
{
    m_barRect = KeUIRect(area.x + area.width - m_fBarWidth, area.y, m_fBarWidth, area.height);
    m_contentRect = KeUIRect(area.x, area.y, area.width - m_fBarWidth, area.height);
}

// Clearing the history also zeroes the fling speed, so a touch stops a moving list.
void KeUIScrollBar::StartTouchScroll(float position)
{
    ResetTouchHistory();
    m_fTouchStartPosition = position;
    m_fTouchStartOffset = m_fScrollOffset;
}

// Measured from the start of the drag rather than the previous move, so errors do not build up.
// Starting at position 300 with offset 50, a move to 260 gives 90.
void KeUIScrollBar::UpdateTouchScroll(float position)
{
    m_fScrollOffset = m_fTargetScroll = Clamp(m_fTouchStartOffset + (m_fTouchStartPosition - position));
    TouchHistory entry;
    entry.m_fOffset = m_fScrollOffset;
    m_history.Add(entry);
}

// Speed is the distance between the oldest and newest kept moves over the age of the oldest,
// raised by half. From 100 to 130 with an age of 0.1 gives 30 / 0.1 * 1.5 = 450 per second. Fewer
// than two moves leave the speed at the 0 set when the drag began.
void KeUIScrollBar::StopTouchScroll()
{
    if (m_history.GetCount() < 2)
        return;
    const TouchHistory& first = m_history[0];
    const TouchHistory& last = m_history[m_history.GetCount() - 1];
    // All the moves in one frame: no time has passed to measure a speed over.
    if (!(first.m_fAge > 0.0f))
    {
        m_fFlingSpeed = 0.0f;
        return;
    }
    m_fFlingSpeed = (last.m_fOffset - first.m_fOffset) / first.m_fAge * 1.5f;
}

void KeUIScrollBar::Update(float dt)
{
    // 1, 2. Ease toward the target, never more than a quarter of the bar away.
    const float step = std::fabs(m_fTargetScroll - m_fScrollOffset) * dt * 10.0f;
    if (m_fScrollOffset < m_fTargetScroll)
        m_fScrollOffset = m_fScrollOffset + step > m_fTargetScroll ? m_fTargetScroll : m_fScrollOffset + step;
    else if (m_fScrollOffset > m_fTargetScroll)
        m_fScrollOffset = m_fScrollOffset - step < m_fTargetScroll ? m_fTargetScroll : m_fScrollOffset - step;
    // With a bar 400 high, the offset is pulled to within 100 of the target, so a jump of 500
    // shows at most the last 100 as motion.
    const float quarter = 0.25f * m_barRect.height;
    float apart = m_fScrollOffset - m_fTargetScroll;
    apart = apart < -quarter ? -quarter : (apart > quarter ? quarter : apart);
    m_fScrollOffset = m_fTargetScroll + apart;
    // 3. Only the last tenth of a second of the drag counts.
    for (TouchHistory& entry : m_history)
        entry.m_fAge += dt;
    // Compacts in place. Since kept never passes i, no unread entry is overwritten, and the order
    // survives, which StopTouchScroll needs to find the oldest move at index 0.
    unsigned int kept = 0;
    for (unsigned int i = 0; i < m_history.GetCount(); ++i)
    {
        if (m_history[i].m_fAge <= 0.1f)
            m_history[kept++] = m_history[i];
    }
    m_history.SetCount(kept);
    // 4, 5. The fling slows down and carries the list.
    if (m_fFlingSpeed > 0.0f)
        m_fFlingSpeed = m_fFlingSpeed - k_flingDecay * dt > 0.0f ? m_fFlingSpeed - k_flingDecay * dt : 0.0f;
    else if (m_fFlingSpeed < 0.0f)
        m_fFlingSpeed = m_fFlingSpeed + k_flingDecay * dt < 0.0f ? m_fFlingSpeed + k_flingDecay * dt : 0.0f;
    // Runs after the decay, so a speed that has just reached 0 moves nothing.
    if (m_fFlingSpeed != 0.0f)
        m_fScrollOffset = m_fTargetScroll = Clamp(m_fScrollOffset + m_fFlingSpeed * dt);
}

// The thumb takes the same share of the bar as the view does of the content: height 400 and
// maximum 1200 give 400 * 400 / 1600 = 100. The sum is tested to avoid dividing by zero, and
// k_minThumb is the floor.
float KeUIScrollBar::GetThumbHeight() const
{
    const float h = m_barRect.height;
    const float m = m_fMaxScroll > 0.0f ? m_fMaxScroll : 0.0f;
    const float t = h + m > 0.0f ? h * h / (h + m) : 0.0f;
    return t > k_minThumb ? t : k_minThumb;
}

// Draws back to front: the faint track, the thumb, then a line one unit wide along the left edge,
// which therefore stays visible over the thumb.
void KeUIScrollBar::Render(KeUIControlCanvas* canvas, const KeCoreColourF32T<0, 1, 2, 3>& colour,
                           const KeMatrix4& matrix) const
{
    if (!canvas || m_barRect.width * m_barRect.height <= 0.0f)
        return;
    KeUIRenderer& renderer = canvas->GetRenderer();
    const float h = m_barRect.height;
    const float m = m_fMaxScroll > 0.0f ? m_fMaxScroll : 0.0f;
    renderer.RenderQuad(matrix, m_barRect, KeUIRenderer::Colour(0.0f, 0.0f, 0.0f, colour.Alpha() * 0.2f), nullptr);
    const float t = GetThumbHeight();
    // With nothing to scroll, the thumb height works out as the full bar and no thumb is drawn.
    if (t < h)
    {
        // The thumb travels only the free height h - t. Offset 300 of 1200 gives p = 0.25, so a
        // thumb of 100 in a bar of 400 sits 75 below the top.
        const float p = m > 0.0f ? m_fScrollOffset / m : 0.0f;
        renderer.RenderQuad(matrix, KeUIRect(m_barRect.x, m_barRect.y + p * (h - t), m_barRect.width, t),
                            KeUIRenderer::Colour(colour.Red(), colour.Green(), colour.Blue(), colour.Alpha() * 0.5f),
                            nullptr);
    }
    renderer.RenderQuad(matrix, KeUIRect(m_barRect.x, m_barRect.y, 1.0f, h),
                        KeUIRenderer::Colour(0.0f, 0.0f, 0.0f, colour.Alpha()), nullptr);
}
