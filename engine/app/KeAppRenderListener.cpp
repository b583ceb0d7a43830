/*
 * Forwards window size and activity changes to g_pRenderManager, and drops them while that pointer
 * is null rather than keeping them for later.
 */
#include "engine/app/KeAppRenderListener.h"

#include "engine/render/KeRenderManager.h"

void KeAppRenderListener::OnResizeWindow(unsigned int width, unsigned int height, unsigned int flags)
{
    if (g_pRenderManager)
        g_pRenderManager->OnResizeWindow(width, height, flags);
}

void KeAppRenderListener::OnSetActive(unsigned int active)
{
    if (g_pRenderManager)
        g_pRenderManager->OnSetActive(active);
}
