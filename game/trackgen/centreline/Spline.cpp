/*
 * Samples a spline into one polyline and then measures that polyline. The interpolation function
 * appends positions segment by segment, blending two densities where asked; a second pass replaces
 * the length fractions with ones taken from the real distances between samples, and a last pass
 * derives corner angles from neighbouring points. Both later passes read the finished positions,
 * so they must follow the sampling.
 */
#include "game/trackgen/centreline/Spline.h"

#include <cmath>

Spline::Spline(const KeCoreRefPtr<SplineDescription>& description, const KeCoreRefPtr<ISplineFunction>& function)
    : m_pDescription(description), m_pFunction(function)
{
}

void Spline::InterpolateFromToNextInto(unsigned int steps, unsigned int segmentIndex,
                                       KeCoreArray<SplineInterpolatedPoint>& out, float tension) const
{
    m_pFunction->GetInterpolatedPointsFromToNext(*m_pDescription, out, steps, segmentIndex, 1, tension);
}

void Spline::Interpolate(KeCoreArray<unsigned int> stepsPerSegment, float tension, unsigned int blendSteps,
                         unsigned int blendAllowed)
{
    const SplineDescription& description = *m_pDescription;
    unsigned int segments = description.GetNumSegments();
    // Segments without a step count are left out, which also keeps the i + 1 lookup below inside
    // the array.
    if (segments > stepsPerSegment.GetCount())
        segments = stepsPerSegment.GetCount();

    unsigned int sum = 0;
    unsigned int maxSteps = 0;
    for (unsigned int i = 0; i < segments; ++i)
    {
        sum += stepsPerSegment[i];
        if (stepsPerSegment[i] > maxSteps)
            maxSteps = stepsPerSegment[i];
    }
    m_interpolatedPoints.GrowTo(m_interpolatedPoints.GetCount() + sum);
    KeCoreArray<SplineInterpolatedPoint> a;
    KeCoreArray<SplineInterpolatedPoint> b;
    a.GrowTo(maxSteps);
    b.GrowTo(maxSteps);

    for (unsigned int i = 0; i < segments; ++i)
    {
        const unsigned int addStart = i == 0 ? 1u : 0u;
        // The last segment has no following step count to blend towards, so it is sampled plainly,
        // even on a closed spline.
        if (blendSteps == 0 || blendAllowed == 0 || i + 1 == segments)
        {
            m_pFunction->GetInterpolatedPointsFromToNext(description, m_interpolatedPoints, stepsPerSegment[i], i,
                                                         addStart, tension);
            continue;
        }
        a.RemoveAll();
        b.RemoveAll();
        m_pFunction->GetInterpolatedPointsFromToNext(description, a, stepsPerSegment[i], i, addStart, tension);
        // Same segment i as the pass above, only at the next segment's density. With 5 then 3
        // steps, the first pass supplies t = 0.25 and 0.5 and this one t = 1; its own 0.5 is
        // dropped, so the midpoint appears once.
        m_pFunction->GetInterpolatedPointsFromToNext(description, b, stepsPerSegment[i + 1], i, addStart, tension);
        for (unsigned int k = 0; k < a.GetCount(); ++k)
            if (a[k].m_fSegmentT <= 0.5f)
                m_interpolatedPoints.Add(a[k]);
        for (unsigned int k = 0; k < b.GetCount(); ++k)
            if (b[k].m_fSegmentT > 0.5f)
                m_interpolatedPoints.Add(b[k]);
    }

    const float length = GetInterpolatedLength();
    // An all-coincident spline has no length to share out: its fractions stay
    // at 0 rather than becoming 0 / 0.
    const float invLength = length > 0.0f ? 1.0f / length : 0.0f;
    float running = 0.0f;
    // Point 0 keeps the fraction it was given. On a closed spline the length includes the gap back
    // to the start, so the last fraction reaches 1 only when that gap is zero.
    for (unsigned int k = 1; k < m_interpolatedPoints.GetCount(); ++k)
    {
        running += (m_interpolatedPoints[k].m_vPosition - m_interpolatedPoints[k - 1].m_vPosition).Length3();
        m_interpolatedPoints[k].m_fLengthFraction = running * invLength;
    }
    SetCurvatureOnInterpolatedPoints();
}

float Spline::GetInterpolatedLength() const
{
    const unsigned int m = m_interpolatedPoints.GetCount();
    float length = 0.0f;
    if (m_pDescription && m_pDescription->m_bClosed && m > 0)
        length += (m_interpolatedPoints[0].m_vPosition - m_interpolatedPoints[m - 1].m_vPosition).Length3();
    for (unsigned int k = 1; k < m; ++k)
        length += (m_interpolatedPoints[k].m_vPosition - m_interpolatedPoints[k - 1].m_vPosition).Length3();
    return length;
}

void Spline::SetCurvatureOnInterpolatedPoints()
{
    const unsigned int m = m_interpolatedPoints.GetCount();
    if (m < 2)
        return;
    for (unsigned int k = 1; k + 1 < m; ++k)
    {
        const KeVector4 p = m_interpolatedPoints[k].m_vPosition;
        // Both directions point away from p: a straight run gives d = -1 and an angle of 0, a
        // right angle d = 0 and 0.5, a full reversal d = 1 and 1.
        const KeVector4 a = (m_interpolatedPoints[k - 1].m_vPosition - p).Normalised3();
        const KeVector4 b = (m_interpolatedPoints[k + 1].m_vPosition - p).Normalised3();
        float d = a.Dot3(b);
        // Rounding can push the dot product of two unit vectors just past 1, where acos returns
        // NaN.
        d = d < -1.0f ? -1.0f : (d > 1.0f ? 1.0f : d);
        m_interpolatedPoints[k].m_fCornerAngle = 1.0f - std::acos(d) / 3.14159265f;
    }
    if (m == 2)
    {
        // Two points leave the loop above no inner point to measure, so both share the value point
        // 1 already holds.
        const float v = m_interpolatedPoints[1].m_fCornerAngle;
        m_interpolatedPoints[0].m_fCornerAngle = v;
        m_interpolatedPoints[1].m_fCornerAngle = v;
        return;
    }
    // End points lack a neighbour on one side and copy the nearest inner point; a closed spline is
    // not wrapped here.
    m_interpolatedPoints[0].m_fCornerAngle = m_interpolatedPoints[1].m_fCornerAngle;
    m_interpolatedPoints[m - 1].m_fCornerAngle = m_interpolatedPoints[m - 2].m_fCornerAngle;
}
