#pragma once

#include "engine/core/KeCoreColourF32T.h"

// The front end's globe. Its two colours (each with a weight) and the two pin-board
// positions are product settings written once at start.
class FrontEndGlobe
{
public:
    static void SetGlobeColours(const KeCoreColourF32T<0, 1, 2, 3>& a, float weightA,
                                const KeCoreColourF32T<0, 1, 2, 3>& b, float weightB);
    static void SetPinboardPositions(float first, float second);

    static KeCoreColourF32T<0, 1, 2, 3> ms_colours[2];
    static float ms_fColourWeights[2];
    static float ms_fPinboardPositions[2];
};
