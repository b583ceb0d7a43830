/*
 * Turns the pin board's visible items into focus areas on the globe image. OnUpdate rebuilds the
 * whole set each time from the front end's globe.
 */
#include "game/frontend/FrontEndUIGlobeViewport.h"

#include "engine/ui/KeUIRect.h"
#include "game/frontend/FrontEnd.h"

FrontEndUIGlobeViewport::FrontEndUIGlobeViewport()
{
    m_uFocusable = 1;
}

void FrontEndUIGlobeViewport::OnCreate(const KeUIResourceControlSetup& setup)
{
    KeUIControlImage::OnCreate(setup);
}

void FrontEndUIGlobeViewport::OnUpdate(float dt)
{
    KeUIControlImage::OnUpdate(dt);
    // Cleared before the early return, so that leaving the pin board also drops its areas.
    ClearFocusSubAABBs();
    const FrontEndGlobe* globe = g_pFrontEnd ? &g_pFrontEnd->GetGlobe() : nullptr;
    if (!globe || !globe->GetShowingPinboard())
    {
        m_uFocusable = 0;
        return;
    }
    for (unsigned int i = 0; i < globe->GetNumViewportSpaceItems(); ++i)
    {
        KeAABB_MinMax box;
        if (!globe->GetViewportSpaceItemPosition(i, box))
            continue;
        // Boxes are fractions of the control: 0.25 on a width of 800 becomes 200, measured from
        // the control's left edge.
        const float x0 = box.min.x * m_rect.width;
        const float x1 = box.max.x * m_rect.width;
        const float y0 = box.min.y * m_rect.height;
        const float y1 = box.max.y * m_rect.height;
        const KeAABB_MinMax focus = CalculateFocusAABB(KeUIRect(x0, y0, x1 - x0, y1 - y0));
        AddFocusSubAABB(focus, focus, nullptr);
    }
    m_uFocusable = 1;
}
