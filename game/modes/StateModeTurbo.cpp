#include "game/modes/StateModeTurbo.h"

float StateModeTurbo::ms_fTurboSize[3] = {0.5f, 1.0f, 100.0f};

void StateModeTurbo::SetTurboSize(float radius, float height, float pickUpDistance)
{
    ms_fTurboSize[0] = radius;
    ms_fTurboSize[1] = height;
    ms_fTurboSize[2] = pickUpDistance;
}
