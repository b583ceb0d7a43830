#pragma once

#include "engine/ui/KeUIControlBase.h"

// The stack of race messages that layouts name "kestamessagestack". It draws and reacts as a plain
// KeUIControlBase until the screen that owns it gives it its own behaviour. Game thread.
class HUDMessageStack : public KeUIControlBase
{
};
