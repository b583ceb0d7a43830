#include "engine/core/KeLineSegment.h"

int KeLineSegment::Intersects2D(const KeLineSegment& other, float* tThis, float* tOther, KeVector4* pointThis,
                                KeVector4* pointOther) const
{
    const KeVector4& p0 = start;
    const KeVector4& p1 = end;
    const KeVector4& q0 = other.start;
    const KeVector4& q1 = other.end;

    // Cramer's rule on p0 + (p1 - p0) ua = q0 + (q1 - q0) ub in x/z: d is the
    // shared denominator, na and nb the numerators of ua and ub.
    const float d = (q1.z - q0.z) * (p1.x - p0.x) - (q1.x - q0.x) * (p1.z - p0.z);
    const float na = (q1.x - q0.x) * (p0.z - q0.z) - (q1.z - q0.z) * (p0.x - q0.x);
    const float nb = (p1.x - p0.x) * (p0.z - q0.z) - (p1.z - p0.z) * (p0.x - q0.x);

    if (d == 0.0f) return (na == 0.0f && nb == 0.0f) ? k_COLLINEAR : k_PARALLEL;

    constexpr float lo = -1e-7f;
    constexpr float hi = 1.0000001f;
    const float ub = nb / d;
    if (ub < lo || ub > hi) return k_CROSSING_OUTSIDE;
    const float ua = na / d;
    if (ua < lo || ua > hi) return k_CROSSING_OUTSIDE;

    if (pointThis) *pointThis = p0 + (p1 - p0) * ua;
    if (pointOther) *pointOther = q0 + (q1 - q0) * ub;
    if (tThis) *tThis = ua;
    if (tOther) *tOther = ub;
    return k_CROSSING;
}
