#pragma once

#include "engine/core/KeMatrix4.h"
#include "engine/ui/KeUIControlBase.h"

class KeUIFontString;
class KeUIRenderer;
struct KeUIResourceFont;

// What the list panels (tuning, repair, options, inbox) share: their two fonts
// with the fallback size, section headings, row lines, slider rows' info icons
// and the information box an icon opens. Game thread.
class FrontEndUIPanelRows
{
public:
    typedef KeUIControlBase::Colour Colour;
    static constexpr float k_FALLBACK_FONT_SIZE = 25.0f;
    static constexpr unsigned int k_CLICK_SOUND = 0xA9A2D6EBu;

    // The control's own font and a second one (headings, dates) that falls back
    // to it; a missing font lays out at 25. Under the UI manager's resource mutex.
    struct Fonts
    {
        const KeUIResourceFont* m_pFont = nullptr;
        float m_fSize = k_FALLBACK_FONT_SIZE;
        const KeUIResourceFont* m_pSecond = nullptr;
        float m_fSecondSize = k_FALLBACK_FONT_SIZE;
    };
    static Fonts GetFonts(unsigned int fontHash, unsigned int secondHash);

    // A section heading: a dark band, its text and a line along its bottom (and
    // its top for the list's first row).
    static void DrawHeading(KeUIRenderer& renderer, const KeMatrix4& matrix, const KeUIRect& rect,
                            const KeUIFontString& text, const Colour& colour, unsigned int topLine,
                            const KeUIRect* clip);
    // The one-unit line under a row, black at 0.3 of the control's alpha.
    static void DrawRowLine(KeUIRenderer& renderer, const KeMatrix4& matrix, const KeUIRect& row, const Colour& colour,
                            const KeUIRect* clip);

    // An info icon's texture rectangle, icon and texture trimmed together to
    // clip; an empty rectangle when the texture is missing.
    static void LayOutIcon(unsigned int texture, KeUIRect& ioIcon, KeUIRect& outUv, const KeUIRect& clip);
    // Whether a press takes a slider: the track grown by a quarter of its
    // height above and below.
    static unsigned int GetIsOnTrack(KeUIControlBase& panel, const KeUIRect& track, const KeUITouch& touch);
    // The row's information box (title and text ids) over everything else.
    static void ShowInfo(unsigned int titleId, unsigned int textId);
    // The end of a touch on a slider row: the click for a held knob; for an
    // icon released where it was pressed, the click and the row's information box.
    static void ReleaseHeld(KeUIControlBase& panel, const KeUITouch& touch, unsigned int knobHeld,
                            const KeUIRect* heldIcon, unsigned int titleId, unsigned int infoId);
    // A touch's height in canvas units.
    static float TouchY(const KeUIControlBase& panel, const KeUITouch& touch);
};
