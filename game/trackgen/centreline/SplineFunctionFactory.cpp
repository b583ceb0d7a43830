/*
 * Maps a spline function type to a newly allocated function object, returned through the common
 * interface in a reference pointer.
 */
#include "game/trackgen/centreline/SplineFunctionFactory.h"

#include "game/trackgen/centreline/SplineFunctionCardinal.h"
#include "game/trackgen/centreline/SplineFunctionCatmullRom.h"
#include "game/trackgen/centreline/SplineFunctionCubic.h"
#include "game/trackgen/centreline/SplineFunctionLinear.h"

#include "engine/core/KeCoreAllocator.h"

// Holds no data, so sharing this one instance between callers carries nothing from one call to the
// next.
SplineFunctionFactory g_splineFactory;

SplineFunctionFactory& SplineFunctionFactory::GetInstance()
{
    return g_splineFactory;
}

KeCoreRefPtr<ISplineFunction> SplineFunctionFactory::CreateSplineFunction(
    ISplineFunction::SplineFunctionType type) const
{
    switch (type)
    {
    case ISplineFunction::SPLINE_FUNCTION_CARDINAL: return KeCoreRefPtr<ISplineFunction>(KeCoreAllocator::New<SplineFunctionCardinal>());
    case ISplineFunction::SPLINE_FUNCTION_CATMULL_ROM:
        return KeCoreRefPtr<ISplineFunction>(KeCoreAllocator::New<SplineFunctionCatmullRom>());
    case ISplineFunction::SPLINE_FUNCTION_LINEAR: return KeCoreRefPtr<ISplineFunction>(KeCoreAllocator::New<SplineFunctionLinear>());
    // Serves the cubic type as well as unknown values, so a type added to the enum yields a cubic
    // curve until it gets its own case.
    default: return KeCoreRefPtr<ISplineFunction>(KeCoreAllocator::New<SplineFunctionCubic>());
    }
}
