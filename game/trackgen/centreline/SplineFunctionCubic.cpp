/*
 * Builds the polynomial coefficients of a segment once, from its two end points and their
 * tangents, and hands Emit the formula in t.
 */
#include "game/trackgen/centreline/SplineFunctionCubic.h"

void SplineFunctionCubic::GetInterpolatedPointsFromToNext(const SplineDescription& description,
                                                          KeCoreArray<SplineInterpolatedPoint>& out, unsigned int steps,
                                                          unsigned int segmentIndex, unsigned int addStartPoint,
                                                          float tension) const
{
    Neighbours n;
    if (!GetNeighbours(description, segmentIndex, n))
        return;
    if (steps == 0)
        return;
    (void)tension;
    const KeVector4 p1 = n.p1->m_vPosition, p2 = n.p2->m_vPosition;
    // The stored tangents have unit length, so they are scaled by the chord to suit a t that runs
    // from 0 to 1.
    const float d = (p2 - p1).Length3();
    const KeVector4 t1 = n.p1->m_vTangent * d;
    const KeVector4 t2v = n.p2->m_vTangent * d;
    // c2 and c3 are solved so that at t = 1 the curve reaches P2 with slope t2v.
    const KeVector4 c2 = (p2 - p1) * 3.0f - t1 * 2.0f - t2v;
    const KeVector4 c3 = (p1 - p2) * 2.0f + t1 + t2v;
    Emit(out, n, steps, addStartPoint, [&](float t) { return p1 + t1 * t + c2 * (t * t) + c3 * (t * t * t); });
}
