#pragma once

#include "engine/ui/KeUIControlBase.h"

// The options panel that layouts name "kestaoptions". It draws and reacts as a plain
// KeUIControlBase until the screen that owns it gives it its own behaviour. Game thread.
class FrontEndUIOptions : public KeUIControlBase
{
};
