/*
 * Finds the four control points around a segment and hands Emit a formula that blends them with
 * weights depending on t alone.
 */
#include "game/trackgen/centreline/SplineFunctionCatmullRom.h"

void SplineFunctionCatmullRom::GetInterpolatedPointsFromToNext(const SplineDescription& description,
                                                               KeCoreArray<SplineInterpolatedPoint>& out,
                                                               unsigned int steps, unsigned int segmentIndex,
                                                               unsigned int addStartPoint, float tension) const
{
    Neighbours n;
    if (!GetNeighbours(description, segmentIndex, n))
        return;
    // A segment of no steps contributes nothing at all.
    if (steps == 0)
        return;
    (void)tension;
    const KeVector4 p0 = n.p0->m_vPosition, p1 = n.p1->m_vPosition, p2 = n.p2->m_vPosition, p3 = n.p3->m_vPosition;
    Emit(out, n, steps, addStartPoint, [&](float t) {
        const float t2 = t * t;
        const float t3 = t2 * t;
        // The four weights sum to 1 for every t, so moving all the points moves the curve by the
        // same amount. At t = 0.5 they are -0.0625, 0.5625, 0.5625 and -0.0625.
        const float b0 = 0.5f * (-t3 + 2.0f * t2 - t);
        const float b1 = 0.5f * (3.0f * t3 - 5.0f * t2 + 2.0f);
        const float b2 = 0.5f * (-3.0f * t3 + 4.0f * t2 + t);
        const float b3 = 0.5f * (t3 - t2);
        return p0 * b0 + p1 * b1 + p2 * b2 + p3 * b3;
    });
}
