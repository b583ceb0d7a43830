#pragma once

#include "game/trackgen/centreline/ISplineFunction.h"

// Cubic Hermite from P1 to P2 with tangents tension x (P2 - P0) and tension x (P3 - P1).
// Stateless; any thread.
class SplineFunctionCardinal final : public ISplineFunction
{
public:
    SplineFunctionCardinal() : ISplineFunction(SPLINE_FUNCTION_CARDINAL) {}

    void GetInterpolatedPointsFromToNext(const SplineDescription& description,
                                         KeCoreArray<SplineInterpolatedPoint>& out, unsigned int steps,
                                         unsigned int segmentIndex, unsigned int addStartPoint,
                                         float tension) const override;
};
