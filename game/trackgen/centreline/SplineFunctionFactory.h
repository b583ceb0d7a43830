#pragma once

#include "engine/core/KeCoreRefPtr.h"
#include "game/trackgen/centreline/ISplineFunction.h"

// Makes spline functions by type. Stateless; its one instance is
// g_splineFactory. Any thread.
class SplineFunctionFactory
{
public:
    static SplineFunctionFactory& GetInstance();
    // A new function of the type; an unknown type gives the cubic function.
    KeCoreRefPtr<ISplineFunction> CreateSplineFunction(ISplineFunction::SplineFunctionType type) const;
};

extern SplineFunctionFactory g_splineFactory;
