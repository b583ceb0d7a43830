/*
 * Finds the end points of a segment and hands Emit a straight blend between them.
 */
#include "game/trackgen/centreline/SplineFunctionLinear.h"

void SplineFunctionLinear::GetInterpolatedPointsFromToNext(const SplineDescription& description,
                                                           KeCoreArray<SplineInterpolatedPoint>& out,
                                                           unsigned int steps, unsigned int segmentIndex,
                                                           unsigned int addStartPoint, float tension) const
{
    Neighbours n;
    if (!GetNeighbours(description, segmentIndex, n))
        return;

    (void)tension;
    const KeVector4 p1 = n.p1->m_vPosition, p2 = n.p2->m_vPosition;
    // Zero steps are not turned away first, as they are in the curved functions; Emit receives the
    // 0 and settles what is added.
    Emit(out, n, steps, addStartPoint, [&](float t) { return p1 * (1.0f - t) + p2 * t; });
}
