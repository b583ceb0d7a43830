#pragma once

// Hears about the application window and activity. The application object calls
// both on the game thread, in the order listeners were added.
class KeAppListener
{
public:
    virtual ~KeAppListener() {}

    // Flags: 4 about to go inactive (size 0 by 0), 1 active again, 2 after a rotation.
    virtual void OnResizeWindow(unsigned int width, unsigned int height, unsigned int flags) = 0;
    virtual void OnSetActive(unsigned int active) = 0;
};
