#pragma once

#include "engine/ui/KeUIControlBase.h"

// The stage surface summary that layouts name "kestasurface". It draws and reacts as a plain
// KeUIControlBase until the screen that owns it gives it its own behaviour. Game thread.
class FrontEndUISurface : public KeUIControlBase
{
};
