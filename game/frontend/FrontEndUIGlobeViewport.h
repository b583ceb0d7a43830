#pragma once

#include "engine/ui/KeUIControlImage.h"

// The image control that shows the globe's texture (layout type
// "globeviewport"). While the globe shows its pin board, every visible item
// becomes a focus area of its own, so that a pad or the keyboard moves the
// focus from rally to rally; on the globe the control takes no focus.
// Game thread.
class FrontEndUIGlobeViewport : public KeUIControlImage
{
public:
    FrontEndUIGlobeViewport();

    void OnUpdate(float dt) override;
    void OnCreate(const KeUIResourceControlSetup& setup) override;
};
