#pragma once

#include "engine/ui/KeUIControlBase.h"

// The player profile panel that layouts name "kestaprofile". It draws and reacts as a plain
// KeUIControlBase until the screen that owns it gives it its own behaviour. Game thread.
class FrontEndUIProfile : public KeUIControlBase
{
};
