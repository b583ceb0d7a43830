/*
 * Finds the four control points around a segment and hands Emit a Hermite formula in t, whose end
 * tangents scale with the caller's tension.
 */
#include "game/trackgen/centreline/SplineFunctionCardinal.h"

void SplineFunctionCardinal::GetInterpolatedPointsFromToNext(const SplineDescription& description,
                                                             KeCoreArray<SplineInterpolatedPoint>& out,
                                                             unsigned int steps, unsigned int segmentIndex,
                                                             unsigned int addStartPoint, float tension) const
{
    Neighbours n;
    if (!GetNeighbours(description, segmentIndex, n))
        return;
    // Like Catmull-Rom, no steps means no points.
    if (steps == 0)
        return;
    const KeVector4 p1 = n.p1->m_vPosition, p2 = n.p2->m_vPosition;
    // Tension 0.5 gives the same curve as the Catmull-Rom function; 0 gives a straight line from
    // P1 to P2.
    const KeVector4 m1 = (p2 - n.p0->m_vPosition) * tension;
    const KeVector4 m2 = (n.p3->m_vPosition - p1) * tension;
    Emit(out, n, steps, addStartPoint, [&](float t) {
        const float t2 = t * t;
        const float t3 = t2 * t;
        // At t = 0 only P1 has a weight and at t = 1 only P2, so neighbouring segments meet at
        // their shared control point.
        return p1 * (2.0f * t3 - 3.0f * t2 + 1.0f) + p2 * (3.0f * t2 - 2.0f * t3) + m1 * (t3 - 2.0f * t2 + t) +
               m2 * (t3 - t2);
    });
}
