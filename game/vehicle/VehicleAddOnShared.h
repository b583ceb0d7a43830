#pragma once

#include "engine/core/KeVector4.h"

class KeCar;

// Small helpers the game's car components share: the save data's play
// statistics and a ground probe under the car. Game thread only.
namespace VehicleAddOnShared
{
// Adds amount to play statistic type of the current profile; nothing when no
// save data is open.
void IncStat(unsigned int type, float amount);
// Casts from point straight down by depth metres against what the car's wheels
// drive on, ignoring the car. 1 with the hit's unit normal in outNormal; 0 (outNormal
// untouched) without a hit or when the car is in no collision world.
unsigned int GroundBelow(KeCar& car, const KeVector4& point, float depth, KeVector4& outNormal);
}  // namespace VehicleAddOnShared
