#pragma once

#include "engine/ui/KeUIControlImage.h"

// The car class badge that layouts name "carclass". It draws and reacts as a plain
// KeUIControlImage until the screen that owns it gives it its own behaviour. Game thread.
class FrontEndUICarClass : public KeUIControlImage
{
};
