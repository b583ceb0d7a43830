#pragma once

#include "engine/ui/KeUIControlBase.h"

// The fuel gauge that layouts name "kestafuel". It draws and reacts as a plain
// KeUIControlBase until the screen that owns it gives it its own behaviour. Game thread.
class FrontEndUIFuel : public KeUIControlBase
{
};
