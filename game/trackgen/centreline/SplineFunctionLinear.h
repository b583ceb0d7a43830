#pragma once

#include "game/trackgen/centreline/ISplineFunction.h"

// Straight lines between consecutive control points; tension is ignored.
// Stateless; any thread.
class SplineFunctionLinear final : public ISplineFunction
{
public:
    SplineFunctionLinear() : ISplineFunction(SPLINE_FUNCTION_LINEAR) {}

    void GetInterpolatedPointsFromToNext(const SplineDescription& description,
                                         KeCoreArray<SplineInterpolatedPoint>& out, unsigned int steps,
                                         unsigned int segmentIndex, unsigned int addStartPoint,
                                         float tension) const override;
};
