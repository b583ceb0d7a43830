#pragma once

#include "engine/ui/KeUIControlButton.h"

// The difficulty button that layouts name "kestadifficulty". It draws and reacts as a plain
// KeUIControlButton until the screen that owns it gives it its own behaviour. Game thread.
class FrontEndUIDifficulty : public KeUIControlButton
{
};
