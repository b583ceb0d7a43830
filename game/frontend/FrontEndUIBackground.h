#pragma once

#include "engine/ui/KeUIControlImage.h"

// The screen background that layouts name "kestabackground". It draws and reacts as a plain
// KeUIControlImage until the screen that owns it gives it its own behaviour. Game thread.
class FrontEndUIBackground : public KeUIControlImage
{
};
