#pragma once

#include <cstdint>

#include "engine/core/KeVector4.h"

class KeCollisionObject;
class KeCollisionRayCastTriangleListener;
class KeCollisionShapeConvex;

// Segment against a convex shape by GJK conservative advancement along the
// ray (van den Bergen), over the shape's support mapping. Hits beyond the end
// of the segment are not reported, like triangle hits. Stateless; any thread.
class KeCollisionConvexRayCast
{
public:
    static void PerformRayCast(const KeCollisionShapeConvex* pShape, const KeVector4& start,
                               const KeVector4& displacement, KeCollisionObject* pObject, uint32_t handle,
                               KeCollisionRayCastTriangleListener* pListener);
};
