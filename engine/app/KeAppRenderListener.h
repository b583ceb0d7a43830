#pragma once

#include "engine/app/KeAppListener.h"

// Passes the application's window and activity events on to the render manager
// while it is open (the renderer sits below the application and cannot register
// itself). Owned by KeFullApp; game thread.
class KeAppRenderListener : public KeAppListener
{
public:
    void OnResizeWindow(unsigned int width, unsigned int height, unsigned int flags) override;
    void OnSetActive(unsigned int active) override;
};
