/*
 * Walks a control-point list segment by segment and appends sampled points through a per-type
 * virtual; the neighbour lookup picks the four control points around a segment.
 */
#include "game/trackgen/centreline/ISplineFunction.h"

bool ISplineFunction::GetNeighbours(const SplineDescription& description, unsigned int i, Neighbours& out)
{
    const KeCoreArray<SplineControlPoint>& cp = description.m_controlPoints;
    const unsigned int n = cp.GetCount();
    if (i >= description.GetNumSegments())
        return false;
    if (description.m_bClosed)
    {
        // Indices wrap around the ring: with n = 4 and i = 3, p0 to p3 are points 2, 3, 0 and 1.
        out.p0 = &cp[i == 0 ? n - 1 : i - 1];
        out.p2 = &cp[i + 1 < n ? i + 1 : 0];
        out.p3 = &cp[(i + 2) % n];
        // The closing segment ends on point 0, so its end fraction is a full lap, 1, not that
        // point's own.
        out.p2Fraction = (i == n - 1) ? 1.0f : out.p2->m_fLengthFraction;
    }
    else
    {
        // Past either end the end point repeats: with n = 4 and i = 2, p2 and p3 are both point 3.
        out.p0 = &cp[i == 0 ? 0 : i - 1];
        out.p2 = &cp[i + 1 < n ? i + 1 : n - 1];
        out.p3 = &cp[i + 2 < n ? i + 2 : n - 1];
        out.p2Fraction = out.p2->m_fLengthFraction;
    }
    out.p1 = &cp[i];
    return true;
}

void ISplineFunction::GetInterpolatedPoints(const SplineDescription& description,
                                            KeCoreArray<SplineInterpolatedPoint>& out, unsigned int steps,
                                            float tension) const
{
    const unsigned int segments = description.GetNumSegments();
    const unsigned int room = segments * steps + (description.m_bClosed ? 0u : 1u);
    out.GrowTo(out.GetCount() + room);
    for (unsigned int i = 0; i < segments; ++i)
        GetInterpolatedPointsFromToNext(description, out, steps, i, i == 0 ? 1u : 0u, tension);
}
