#pragma once

#include "engine/ui/KeUIControlBase.h"

// The car repair panel that layouts name "repaircar". It draws and reacts as a plain
// KeUIControlBase until the screen that owns it gives it its own behaviour. Game thread.
class FrontEndUIRepairCar : public KeUIControlBase
{
};
