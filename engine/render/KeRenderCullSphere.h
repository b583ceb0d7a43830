#pragma once

#include "engine/core/KeVector4.h"

// A bounding sphere (centre x, y, z, radius w) with ray tests, used by the
// visibility tree's ray trace. Plain value; any thread.
class KeRenderCullSphere
{
public:
    KeRenderCullSphere() {}
    explicit KeRenderCullSphere(const KeVector4& sphere) : m_sphere(sphere) {}

    // Ray from origin along the unit direction, at most length long. Returns 1 and
    // writes the first point on the surface ahead of the origin through hit (when
    // not null); from inside the sphere that is the exit point. Returns 0 and leaves
    // hit untouched when there is no such point within length.
    unsigned int RayIntersection(const KeVector4& origin, const KeVector4& direction, float length,
                                 KeVector4* hit) const;
    // As RayIntersection without the length limit.
    unsigned int RayIntersectionInFront(const KeVector4& origin, const KeVector4& direction, KeVector4* hit) const;

    KeVector4 m_sphere;

private:
    unsigned int Intersect(const KeVector4& origin, const KeVector4& direction, float length, bool limitLength,
                           KeVector4* hit) const;
};
