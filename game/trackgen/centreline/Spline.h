#pragma once

#include "engine/core/KeCoreArray.h"
#include "engine/core/KeCoreRefCounted.h"
#include "engine/core/KeCoreRefPtr.h"
#include "game/trackgen/centreline/ISplineFunction.h"
#include "game/trackgen/centreline/SplineDescription.h"

// A description, the function that interpolates it and, after Interpolate,
// the interpolated points. Made once per generation on the generating thread
// and shared by reference; only the owner of the generation writes it.
class Spline : public KeCoreRefCounted<Spline>
{
public:
    Spline(const KeCoreRefPtr<SplineDescription>& description, const KeCoreRefPtr<ISplineFunction>& function);

    // Appends the points of every segment with its own step count. With
    // blending, the first half of a segment has that segment's density and
    // the second half the next segment's. Then fills the length fractions
    // from the polyline and the curvature.
    void Interpolate(KeCoreArray<unsigned int> stepsPerSegment, float tension, unsigned int blendSteps,
                     unsigned int blendAllowed);
    // Polyline length of the interpolated points (plus the closing gap of a
    // closed spline).
    float GetInterpolatedLength() const;
    // 0 on a straight run, towards 1 at a hairpin.
    void SetCurvatureOnInterpolatedPoints();
    void InterpolateFromToNextInto(unsigned int steps, unsigned int segmentIndex,
                                   KeCoreArray<SplineInterpolatedPoint>& out, float tension) const;

    KeCoreRefPtr<SplineDescription> m_pDescription;
    KeCoreRefPtr<ISplineFunction> m_pFunction;
    KeCoreArray<SplineInterpolatedPoint> m_interpolatedPoints;
};
