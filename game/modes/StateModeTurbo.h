#pragma once

// The turbo mode's class-static bottle sizes, written once at start by the product
// setup: radius and height (metres) and the pick-up distance (metres).
class StateModeTurbo
{
public:
    static void SetTurboSize(float radius, float height, float pickUpDistance);

    static float ms_fTurboSize[3];
};
