#include "game/vehicle/VehicleCamera.h"

unsigned int VehicleCamera::ms_bSupported[VehicleCamera::k_TYPE_COUNT] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
unsigned int VehicleCamera::ms_eDefaultGameType = 0;
