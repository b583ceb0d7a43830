/*
 * Finds where a ray first meets a sphere's surface ahead of its origin, with both public tests
 * sharing Intersect and differing in whether a length limit applies.
 */
#include "engine/render/KeRenderCullSphere.h"

#include <cmath>

unsigned int KeRenderCullSphere::RayIntersection(const KeVector4& origin, const KeVector4& direction, float length,
                                                 KeVector4* hit) const
{
    return Intersect(origin, direction, length, true, hit);
}

unsigned int KeRenderCullSphere::RayIntersectionInFront(const KeVector4& origin, const KeVector4& direction,
                                                        KeVector4* hit) const
{
    return Intersect(origin, direction, 0.0f, false, hit);
}

unsigned int KeRenderCullSphere::Intersect(const KeVector4& origin, const KeVector4& direction, float length,
                                           bool limitLength, KeVector4* hit) const
{
    const KeVector4 toCentre = m_sphere - origin;
    const float distanceSq = toCentre.Dot3(toCentre);
    const float radiusSq = m_sphere.w * m_sphere.w;
    // From inside, march backwards: the near root along -d is the exit point along d,
    // which the "ahead of the origin" test below then accepts.
    const KeVector4 d = radiusSq > distanceSq ? -direction : direction;
    const float tClosest = toCentre.Dot3(d);
    // Half the chord, squared. With the centre 5 ahead and radius 2, disc is 4 - (25 - 25) = 4 and
    // t is 5 - 2 = 3.
    const float disc = radiusSq - (distanceSq - tClosest * tClosest);
    // Negated so that NaN is a miss too; a ray that just grazes the sphere has disc 0 and also
    // misses.
    if (!(disc > 0.0f))
        return 0;
    const float t = tClosest - std::sqrt(disc);
    const KeVector4 point = origin + d * t;
    const KeVector4 offset = point - origin;
    // Tested against the caller's direction, not d, which may be flipped.
    if (offset.Dot3(direction) < 0.0f)
        return 0;
    if (limitLength && offset.Dot3(offset) > length * length)
        return 0;
    if (hit)
        *hit = point;
    return 1;
}
