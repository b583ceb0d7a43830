#pragma once

// The turbo mode's class-static bottle sizes, written once at start by the product
// setup: radius and height (metres) and the pick-up distance (metres).
// Inline, so that the product setup writes them without linking the modes.
class StateModeTurbo
{
public:
    static void SetTurboSize(float radius, float height, float pickUpDistance)
    {
        ms_fTurboSize[0] = radius;
        ms_fTurboSize[1] = height;
        ms_fTurboSize[2] = pickUpDistance;
    }

    static inline float ms_fTurboSize[3] = {0.5f, 1.0f, 100.0f};
};
