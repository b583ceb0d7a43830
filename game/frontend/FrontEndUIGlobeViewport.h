#pragma once

#include "engine/ui/KeUIControlImage.h"

// The globe view that layouts name "globeviewport". It draws and reacts as a plain
// KeUIControlImage until the screen that owns it gives it its own behaviour. Game thread.
class FrontEndUIGlobeViewport : public KeUIControlImage
{
};
