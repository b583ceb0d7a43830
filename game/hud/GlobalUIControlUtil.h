#pragma once

#include "engine/ui/KeUIControlBase.h"

// Small edits of layout controls the overlay's screens make again and again.
// A control that may be missing from its layout (a damaged or older pack) is
// passed as null and left alone.
namespace GlobalUIControlUtil
{
// Shows or hides a control; a change drops any touch in progress on it, so a
// finger held through a hide gets no release.
inline void SetVisible(KeUIControlBase* pControl, unsigned int visible)
{
    if (!pControl || pControl->m_uVisible == visible)
        return;
    pControl->m_uVisible = visible;
    pControl->ResetTouch();
}

// Puts a control at once where its screen's animation would take it.
inline void SetPosition(KeUIControlBase* pControl, float x, float y)
{
    if (!pControl)
        return;
    pControl->m_localTransform.m_fPositionX = x;
    pControl->m_localTransform.m_fPositionY = y;
    pControl->m_localTransform.m_uDirty = 1;
    pControl->m_uPositionAnimating = 0;
}
}  // namespace GlobalUIControlUtil
