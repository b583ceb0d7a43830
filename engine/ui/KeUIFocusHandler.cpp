/*
 * Moves one focus between the controls of the registered trees in answer to directional pushes.
 * Update drops a focus that is no longer eligible, offers the event to the focused control, and
 * searches only when that control declines it. The search collects the focusable controls and has
 * UpdatePonentialOverlap score their areas per direction, while SetPotentialControl keeps the best
 * area for each of the four slots. The push then picks a slot, and SetFocus makes the switch.
 * Coordinates are canvas ones with y growing downwards, whereas a positive push in y means up.
 */
#include "engine/ui/KeUIFocusHandler.h"

#include "engine/ui/KeUIControlCanvas.h"

#include <cmath>

// Ancestors are tested for visibility alone; the fourth component of the final colour is read only
// on the control itself. Whether the control is focusable is left to the callers.
bool KeUIFocusHandler::IsEligible(KeUIControlBase* control)
{
    if (!control || !control->m_uVisible || control->m_finalColour.c[3] <= 0.0f)
        return false;
    for (KeUIControlBase* parent = control->GetParent(); parent; parent = parent->GetParent())
    {
        if (!parent->m_uVisible)
            return false;
    }
    return true;
}

// The comparisons are strict, so boxes that merely share an edge do not overlap. Depth is ignored.
bool KeUIFocusHandler::Overlaps(const KeAABB_MinMax& a, const KeAABB_MinMax& b)
{
    return a.min.x < b.max.x && b.min.x < a.max.x && a.min.y < b.max.y && b.min.y < a.max.y;
}

void KeUIFocusHandler::AddControlTree(KeCoreRefPtr<KeUIControlBase> tree)
{
    if (tree)
        m_trees.Add(tree);
}

// The parameter holds its own reference, so the tree outlives the removal of its array entry and
// can still be walked for the focus test below.
void KeUIFocusHandler::RemoveControlTree(KeCoreRefPtr<KeUIControlBase> tree)
{
    if (!tree)
        return;
    for (unsigned int i = 0; i < m_trees.GetCount(); ++i)
    {
        if (m_trees[i] == tree)
        {
            m_trees.RemoveAtIndex(i);
            break;
        }
    }
    if (m_focus && GetTreeContainsControl(tree.Get(), m_focus.Get()))
        SetFocus(nullptr, 0);
}

// Depth-first search in which the tree's root counts as part of the tree. Visibility plays no
// role, so a control hidden since it gained the focus is still found.
unsigned int KeUIFocusHandler::GetTreeContainsControl(KeUIControlBase* tree, KeUIControlBase* control) const
{
    if (!tree)
        return 0;
    if (tree == control)
        return 1;
    for (KeUIControlBase* child = tree->GetFirstChild(); child; child = child->GetNextSibling())
    {
        if (GetTreeContainsControl(child, control))
            return 1;
    }
    return 0;
}

// An ineligible control prunes its whole subtree. Children go in before their parent, and since a
// later area must score strictly better to win a slot, a child keeps it against a parent with an
// equal score.
void KeUIFocusHandler::GetFocusableControls(KeCoreArray<KeUIControlBase*>& ioList, KeUIControlBase* control)
{
    if (!IsEligible(control))
        return;
    for (KeUIControlBase* child = control->GetFirstChild(); child; child = child->GetNextSibling())
        GetFocusableControls(ioList, child);
    if (control->m_uFocusable)
        ioList.Add(control);
}

// Fills the two slots in post-order and stops early once both are set. The result means that both
// are filled, not that something was found, so the outer overload looks at the slots instead.
unsigned int KeUIFocusHandler::FindFirstFocus(const KeCoreRefPtr<KeUIControlBase>& tree,
                                              KeCoreRefPtr<KeUIControlBase>& ioFirst,
                                              KeCoreRefPtr<KeUIControlBase>& ioPriority)
{
    bool done = ioFirst && ioPriority;
    if (!IsEligible(tree.Get()))
        return done;
    for (KeUIControlBase* child = tree->GetFirstChild(); child && !done; child = child->GetNextSibling())
        done = FindFirstFocus(KeCoreRefPtr<KeUIControlBase>(child), ioFirst, ioPriority) != 0;
    if (tree->m_uFocusable)
    {
        if (!ioFirst)
            ioFirst = tree;
        if (!ioPriority && tree->m_iPriorityFocus)
            ioPriority = tree;
    }
    return ioFirst && ioPriority ? 1u : 0u;
}

unsigned int KeUIFocusHandler::FindFirstFocus(KeCoreRefPtr<KeUIControlBase> tree)
{
    KeCoreRefPtr<KeUIControlBase> first;
    KeCoreRefPtr<KeUIControlBase> priority;
    FindFirstFocus(tree, first, priority);
    // With nothing focusable in the tree both references are null, and this clears the current
    // focus.
    SetFocus(priority ? priority : first, 0);
    return first ? 1u : 0u;
}

void KeUIFocusHandler::SetFocus(KeCoreRefPtr<KeUIControlBase> control, unsigned int index, unsigned int)
{
    if (control == m_focus && index == m_uFocusArea)
        return;
    if (m_focus)
    {
        // The old control gets its cancel and its loss notice with the old area index, before the
        // members change, so a press it has begun can end there.
        KeUIFocusEvent cancel;
        cancel.m_uType = KeUITouch::eType_Cancel;
        m_focus->OnFocusEvent(cancel, m_uFocusArea);
        m_focus->OnFocusLost(m_uFocusArea);
    }
    m_focus = control;
    m_uFocusArea = index;
    if (m_focus)
    {
        m_focus->OnFocusGained(index);
        // A zero time step lets the control react to the focus in this frame without advancing its
        // time.
        m_focus->OnUpdate(0.0f);
    }
    if (m_pListener)
        m_pListener->OnFocusChanged();
}

void KeUIFocusHandler::Update(const KeUIFocusEvent& event)
{
    // 1, 2.
    if (m_trees.GetCount() == 0)
        return;
    // This comes before the idle test, so a control that gets hidden loses the focus even in a
    // frame without input.
    if (m_focus && !IsEligible(m_focus.Get()))
        SetFocus(nullptr, 0);
    // 3, 4.
    if (event.GetNoTouch())
        return;
    if (m_focus && m_focus->OnFocusEvent(event, m_uFocusArea))
    {
        m_focus->OnUpdate(0.0f);
        return;
    }
    // 5. Where the search starts.
    KeAABB_MinMax start;
    if (m_focus)
        start = m_focus->GetFocusAABB(m_uFocusArea, 1);
    else
    {
        float cx = 640.0f;
        float cy = 360.0f;
        if (KeUIControlCanvas* canvas = m_trees[0]->GetCanvas())
        {
            cx = canvas->m_rect.x + canvas->m_rect.width * 0.5f;
            cy = canvas->m_rect.y + canvas->m_rect.height * 0.5f;
        }
        // Without a focus the search starts from a 20 by 20 box at the canvas centre; with the
        // defaults it spans 630 to 650 by 350 to 370.
        start.min = KeVector4(cx - 10.0f, cy - 10.0f, 0.0f, 0.0f);
        start.max = KeVector4(cx + 10.0f, cy + 10.0f, 0.0f, 0.0f);
    }
    // 6, 7.
    m_focusable.RemoveAll();
    for (const KeCoreRefPtr<KeUIControlBase>& tree : m_trees)
        GetFocusableControls(m_focusable, tree.Get());
    // The default scores are huge, so the first area to reach a direction takes it.
    for (unsigned int d = 0; d < 4; ++d)
        m_candidates[d] = m_saved[d] = Candidate();
    // 8. Every area but the focused one.
    for (KeUIControlBase* control : m_focusable)
    {
        // A control without focus regions still counts as one area, with index 0.
        const unsigned int areas = control->m_focusRegions.GetCount() ? control->m_focusRegions.GetCount() : 1u;
        for (unsigned int area = 0; area < areas; ++area)
        {
            // Only the focused area is left out; other areas of the same control compete, so a
            // push can move within one control.
            if (control == m_focus.Get() && area == m_uFocusArea)
                continue;
            if (control != m_focus.Get() &&
                !Overlaps(control->GetFocusAABB(area, 0), control->CalculateFocusAABB(control->m_rect)))
                continue;
            // This snapshot is what SetPotentialControl goes back to when the area now being
            // scored gives up a direction, so it must be taken once per area and not once per
            // direction.
            for (unsigned int d = 0; d < 4; ++d)
                m_saved[d] = m_candidates[d];
            for (unsigned int d : {eDirection_Left, eDirection_Right, eDirection_Up, eDirection_Down})
                UpdatePonentialOverlap(start, d, control, area);
        }
    }
    // 9, 10.
    const float x = event.m_values[0];
    // Horizontal candidates are tried first. A push of (0.3, -0.9) goes right if anything was
    // found there, and down only otherwise.
    const float y = event.m_values[1];
    if (x == 0.0f && y == 0.0f)
        return;
    unsigned int direction = eDirection_None;
    if (x < 0.0f && m_candidates[eDirection_Left].m_control)
        direction = eDirection_Left;
    else if (x > 0.0f && m_candidates[eDirection_Right].m_control)
        direction = eDirection_Right;
    else if (y > 0.0f && m_candidates[eDirection_Up].m_control)
        direction = eDirection_Up;
    else if (y < 0.0f && m_candidates[eDirection_Down].m_control)
        direction = eDirection_Down;
    if (direction == eDirection_None)
        return;
    const Candidate chosen = m_candidates[direction];
    SetFocus(chosen.m_control, chosen.m_uArea);
}

// Scores one area for one direction, where lower is better. A strip runs from the start box to the
// canvas edge; an area touching it scores offset -1, and other areas are sought by sliding the
// strip sideways and score their sideways distance. Offsets are compared before distances, so a
// direct hit beats a nearer area off to the side.
void KeUIFocusHandler::UpdatePonentialOverlap(const KeAABB_MinMax& box, unsigned int d, KeUIControlBase* control,
                                              unsigned int area)
{
    if (d >= eDirection_None)
        return;
    // 1. The canvas and the sweep steps.
    float w = 1280.0f;
    float h = 720.0f;
    if (KeUIControlCanvas* canvas = control->GetCanvas())
    {
        w = canvas->m_rect.width;
        h = canvas->m_rect.height;
    }
    const float boxWidth = box.max.x - box.min.x;
    const float boxHeight = box.max.y - box.min.y;
    // A small box still steps a twentieth of the canvas: on 1280 by 720, a 20 by 20 box gives
    // steps of 64 and 36.
    const float sx = boxWidth > w / 20.0f ? boxWidth : w / 20.0f;
    const float sy = boxHeight > h / 20.0f ? boxHeight : h / 20.0f;
    // 2. The probe strip.
    KeAABB_MinMax p;
    p.min = KeVector4(box.min.x, box.min.y, -1.0f, 0.0f);
    p.max = KeVector4(box.max.x, box.max.y, 1.0f, 0.0f);
    if (d == eDirection_Left)
    {
        // With a box from 100 to 300 the step is its own width, 200, so the strip ends at 100, the
        // box's left edge. A box from 630 to 650 steps 64 and the strip ends at 586.
        p.min.x = 0.0f;
        p.max.x = box.max.x - sx;
    }
    else if (d == eDirection_Right)
    {
        p.min.x = box.min.x + sx;
        p.max.x = w;
    }
    else if (d == eDirection_Up)
    {
        p.min.y = 0.0f;
        p.max.y = box.max.y - sy;
    }
    else
    {
        p.min.y = box.min.y + sy;
        p.max.y = h;
    }
    // 3. Both centres beyond the strip's near edge.
    const KeAABB_MinMax a = control->GetFocusAABB(area, 0);
    const KeAABB_MinMax b = control->GetFocusAABB(area, 1);
    const KeVector4 ca = a.GetCenter();
    const KeVector4 cb = b.GetCenter();
    if ((d == eDirection_Left && !(ca.x <= p.max.x && cb.x <= p.max.x)) ||
        (d == eDirection_Right && !(ca.x >= p.min.x && cb.x >= p.min.x)) ||
        (d == eDirection_Up && !(ca.y <= p.max.y && cb.y <= p.max.y)) ||
        (d == eDirection_Down && !(ca.y >= p.min.y && cb.y >= p.min.y)))
        return;
    // 4. Distance from the box's centre to A.
    const KeVector4 c = box.GetCenter();
    // Each gap is zero while the centre lies within the area's span on that axis. From (640, 360)
    // to an area of 700 to 800 by 300 to 340 the gaps are 60 and 20, a distance of about 63.2.
    const float gx = c.x < a.min.x ? a.min.x - c.x : (c.x > a.max.x ? c.x - a.max.x : 0.0f);
    const float gy = c.y < a.min.y ? a.min.y - c.y : (c.y > a.max.y ? c.y - a.max.y : 0.0f);
    const float distance = std::sqrt(gx * gx + gy * gy);
    // 5. In the direct strip.
    if (Overlaps(p, a))
    {
        SetPotentialControl(d, control, distance, -1.0f, area);
        return;
    }
    // 6. Sweep the strip along the other axis, forwards, then backwards.
    const bool horizontal = d == eDirection_Left || d == eDirection_Right;
    // The offset comes from the centres, so the sweep only decides whether the area is reached,
    // not how well it scores.
    const float offset = horizontal ? std::fabs(ca.y - c.y) : std::fabs(ca.x - c.x);
    if (p.min.x >= w || p.min.y >= h || p.max.x <= 0.0f || p.max.y <= 0.0f)
        return;
    const float step = horizontal ? sy : sx;
    // A zero step would never leave the canvas: a zero-size box on a zero-size canvas.
    if (!(step > 0.0f))
        return;
    const unsigned int axis = horizontal ? 1u : 0u;
    const float limit = horizontal ? h : w;
    KeAABB_MinMax moving = p;
    while (moving.min[axis] < limit)
    {
        if (Overlaps(moving, a))
        {
            SetPotentialControl(d, control, distance, offset, area);
            return;
        }
        moving.min[axis] += step;
        moving.max[axis] += step;
    }
    moving = p;
    while (moving.max[axis] > 0.0f)
    {
        if (Overlaps(moving, a))
        {
            SetPotentialControl(d, control, distance, offset, area);
            return;
        }
        moving.min[axis] -= step;
        moving.max[axis] -= step;
    }
}

void KeUIFocusHandler::SetPotentialControl(unsigned int d, KeUIControlBase* control, float distance, float offset,
                                           unsigned int area)
{
    // 1. One area holds at most one direction: a better score here takes it
    // back from where it was.
    bool mayTake = true;
    for (unsigned int i = 0; i < 4; ++i)
    {
        if (m_candidates[i].m_control.Get() != control || m_candidates[i].m_uArea != area)
            continue;
        const bool better = offset < m_candidates[i].m_fOffset ||
                            (offset == m_candidates[i].m_fOffset && distance < m_candidates[i].m_fDistance);
        // Suppose the area took left with offset 80 and now scores -1 for up: left returns to its
        // holder from before this area. If the new score is no better, the area may still fill an
        // empty direction but cannot displace another holder.
        if (better)
            m_candidates[i] = m_saved[i];
        else
            mayTake = false;
    }
    // 2, 3.
    if (!mayTake && m_candidates[d].m_control)
        return;
    if (offset < m_candidates[d].m_fOffset ||
        (offset == m_candidates[d].m_fOffset && distance < m_candidates[d].m_fDistance))
    {
        m_candidates[d].m_control = control;
        m_candidates[d].m_fDistance = distance;
        m_candidates[d].m_fOffset = offset;
        m_candidates[d].m_uArea = area;
    }
}
