#pragma once

#include "engine/core/KeCoreArray.h"
#include "engine/core/KeCoreRefCounted.h"
#include "game/trackgen/centreline/SplineDescription.h"

// Interpolation rule of a spline segment. Functions hold no state beyond
// their type, so one object may serve any number of splines on any thread.
class ISplineFunction : public KeCoreRefCounted<ISplineFunction>
{
public:
    enum SplineFunctionType : unsigned int
    {
        SPLINE_FUNCTION_CUBIC = 0,
        SPLINE_FUNCTION_CARDINAL = 1,
        SPLINE_FUNCTION_CATMULL_ROM = 2,
        SPLINE_FUNCTION_LINEAR = 3,
    };

    explicit ISplineFunction(SplineFunctionType type) : m_eType(type) {}
    virtual ~ISplineFunction() {}

    // Appends the points of every segment (segment 0 with its start point).
    void GetInterpolatedPoints(const SplineDescription& description, KeCoreArray<SplineInterpolatedPoint>& out,
                               unsigned int steps, float tension) const;
    // Appends the points of one segment: the start point when asked, the
    // inner points at t = k / (steps - 1), then the end point.
    virtual void GetInterpolatedPointsFromToNext(const SplineDescription& description,
                                                 KeCoreArray<SplineInterpolatedPoint>& out, unsigned int steps,
                                                 unsigned int segmentIndex, unsigned int addStartPoint,
                                                 float tension) const = 0;

    SplineFunctionType GetType() const { return m_eType; }

protected:
    struct Neighbours
    {
        const SplineControlPoint* p0;
        const SplineControlPoint* p1;
        const SplineControlPoint* p2;
        const SplineControlPoint* p3;
        float p2Fraction;
    };
    // P0..P3 of a segment under the open or closed neighbour rule; false when
    // the segment does not exist.
    static bool GetNeighbours(const SplineDescription& description, unsigned int segmentIndex,
                              Neighbours& outNeighbours);
    // The shared emission loop; Position gives the point at t.
    template <typename PositionFn>
    static void Emit(KeCoreArray<SplineInterpolatedPoint>& out, const Neighbours& n, unsigned int steps,
                     unsigned int addStartPoint, PositionFn position);

    SplineFunctionType m_eType;
};

template <typename PositionFn>
void ISplineFunction::Emit(KeCoreArray<SplineInterpolatedPoint>& out, const Neighbours& n, unsigned int steps,
                           unsigned int addStartPoint, PositionFn position)
{
    if (addStartPoint)
    {
        SplineInterpolatedPoint p;
        p.m_vPosition = n.p1->m_vPosition;
        p.m_fLengthFraction = n.p1->m_fLengthFraction;
        p.m_fSegmentT = 0.0f;
        out.Add(p);
    }
    if (steps >= 3)
    {
        const float step = 1.0f / float(steps - 1);
        for (unsigned int k = 1; k + 1 < steps; ++k)
        {
            const float t = step * float(k);
            SplineInterpolatedPoint p;
            p.m_vPosition = position(t);
            p.m_fLengthFraction = n.p2Fraction * t + n.p1->m_fLengthFraction * (1.0f - t);
            p.m_fSegmentT = t;
            out.Add(p);
        }
    }
    SplineInterpolatedPoint p;
    p.m_vPosition = n.p2->m_vPosition;
    p.m_fLengthFraction = n.p2Fraction;
    p.m_fSegmentT = 1.0f;
    out.Add(p);
}
