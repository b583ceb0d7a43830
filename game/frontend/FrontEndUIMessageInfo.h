#pragma once

#include "engine/ui/KeUIControlBase.h"

// The friend and message details that layouts name "kestafriendinfo". It draws and reacts as a plain
// KeUIControlBase until the screen that owns it gives it its own behaviour. Game thread.
class FrontEndUIMessageInfo : public KeUIControlBase
{
};
