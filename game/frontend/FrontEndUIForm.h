#pragma once

#include "engine/ui/KeUIControlBase.h"

// The entry form that layouts name "kestaform". It draws and reacts as a plain
// KeUIControlBase until the screen that owns it gives it its own behaviour. Game thread.
class FrontEndUIForm : public KeUIControlBase
{
};
