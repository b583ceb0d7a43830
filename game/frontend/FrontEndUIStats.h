#pragma once

#include "engine/ui/KeUIControlBase.h"

// The statistics panel that layouts name "kestastats". It draws and reacts as a plain
// KeUIControlBase until the screen that owns it gives it its own behaviour. Game thread.
class FrontEndUIStats : public KeUIControlBase
{
};
