#pragma once

#include "engine/ui/KeUIControlButton.h"

// The sharing button that layouts name "kestasocialbutton". It draws and reacts as a plain
// KeUIControlButton until the screen that owns it gives it its own behaviour. Game thread.
class FrontEndUISocialButton : public KeUIControlButton
{
};
