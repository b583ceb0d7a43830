#include "game/frontend/FrontEndGlobe.h"

KeCoreColourF32T<0, 1, 2, 3> FrontEndGlobe::ms_colours[2];
float FrontEndGlobe::ms_fColourWeights[2] = {0.0f, 0.0f};
float FrontEndGlobe::ms_fPinboardPositions[2] = {0.0f, 0.0f};

void FrontEndGlobe::SetGlobeColours(const KeCoreColourF32T<0, 1, 2, 3>& a, float weightA,
                                    const KeCoreColourF32T<0, 1, 2, 3>& b, float weightB)
{
    ms_colours[0] = a;
    ms_fColourWeights[0] = weightA;
    ms_colours[1] = b;
    ms_fColourWeights[1] = weightB;
}

void FrontEndGlobe::SetPinboardPositions(float first, float second)
{
    ms_fPinboardPositions[0] = first;
    ms_fPinboardPositions[1] = second;
}
