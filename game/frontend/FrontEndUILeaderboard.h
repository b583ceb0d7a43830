#pragma once

#include "engine/ui/KeUIControlBase.h"

// The leaderboard panel that layouts name "kestaleaderboard". It draws and reacts as a plain
// KeUIControlBase until the screen that owns it gives it its own behaviour. Game thread.
class FrontEndUILeaderboard : public KeUIControlBase
{
};
