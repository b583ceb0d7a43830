#pragma once

#include "engine/ui/KeUIControlBase.h"

// The car tuning panel that layouts name "kestatuning". It draws and reacts as a plain
// KeUIControlBase until the screen that owns it gives it its own behaviour. Game thread.
class FrontEndUITuning : public KeUIControlBase
{
};
