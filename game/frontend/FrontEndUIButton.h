#pragma once

#include "engine/ui/KeUIControlButton.h"

// The menu button that layouts name "kestabutton". It draws and reacts as a plain
// KeUIControlButton until the screen that owns it gives it its own behaviour. Game thread.
class FrontEndUIButton : public KeUIControlButton
{
};
