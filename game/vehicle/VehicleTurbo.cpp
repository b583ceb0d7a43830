#include "game/vehicle/VehicleTurbo.h"

VehicleTurbo::Setup VehicleTurbo::ms_defaultSetup = {2.0f, 0.5f, 1.2f, 5.0f, 0};
