#pragma once

#include "game/trackgen/centreline/ISplineFunction.h"

// Cubic Hermite from P1 to P2 along the control points' own tangents, scaled by the segment length; tension is ignored.
// Stateless; any thread.
class SplineFunctionCubic final : public ISplineFunction
{
public:
    SplineFunctionCubic() : ISplineFunction(SPLINE_FUNCTION_CUBIC) {}

    void GetInterpolatedPointsFromToNext(const SplineDescription& description,
                                         KeCoreArray<SplineInterpolatedPoint>& out, unsigned int steps,
                                         unsigned int segmentIndex, unsigned int addStartPoint,
                                         float tension) const override;
};
