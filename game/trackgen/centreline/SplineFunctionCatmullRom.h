#pragma once

#include "game/trackgen/centreline/ISplineFunction.h"

// The uniform Catmull-Rom spline through P1 and P2 (P0 and P3 shape it); tension is ignored.
// Stateless; any thread.
class SplineFunctionCatmullRom final : public ISplineFunction
{
public:
    SplineFunctionCatmullRom() : ISplineFunction(SPLINE_FUNCTION_CATMULL_ROM) {}

    void GetInterpolatedPointsFromToNext(const SplineDescription& description,
                                         KeCoreArray<SplineInterpolatedPoint>& out, unsigned int steps,
                                         unsigned int segmentIndex, unsigned int addStartPoint,
                                         float tension) const override;
};
