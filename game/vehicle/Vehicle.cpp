#include "game/vehicle/Vehicle.h"

Vehicle::SetupFunc Vehicle::ms_SetupFunc = nullptr;
