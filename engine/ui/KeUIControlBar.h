#pragma once

#include "engine/ui/KeUIRect.h"

// The three pieces a slider or progress bar is drawn from: a left cap, a
// centre and a right cap along the control's width, as high as the centre
// texture and centred vertically in the control.
struct KeUIControlBar
{
    // bar: the control's rectangle with the piece height, centred vertically.
    static KeUIRect BarRect(const KeUIRect& control, float height)
    {
        return KeUIRect(control.x, control.y + (control.height - height) * 0.5f, control.width, height);
    }
    static void Pieces(const KeUIRect& bar, float leftWidth, float rightWidth, KeUIRect& outA, KeUIRect& outB,
                       KeUIRect& outC)
    {
        outA = KeUIRect(bar.x, bar.y, leftWidth, bar.height);
        outB = KeUIRect(bar.x + leftWidth, bar.y, bar.width - leftWidth - rightWidth, bar.height);
        outC = KeUIRect(outB.x + outB.width, bar.y, rightWidth, bar.height);
    }
};
