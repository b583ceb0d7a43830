#pragma once

#include "engine/core/KeMatrix4.h"
#include "engine/core/KeVector4.h"

class KeCollisionShapeConvex;

// A convex pair as GJK and EPA see it: everything in shape A's local frame,
// with the transforms that carry B's support points and directions there.
// Built on the stack per test.
class KeCollisionMinkowskiShapeDef
{
public:
    // Refreshes both shapes' inverses when stale and builds the relative transforms.
    void SetShapes(const KeCollisionShapeConvex* a, const KeCollisionShapeConvex* b);

    // Support of A - B along a direction in A's frame (need not be unit).
    KeVector4 Support(const KeVector4& direction) const;
    // Support of A alone, in A's frame.
    KeVector4 SupportA(const KeVector4& direction) const;

    KeMatrix4 m_bToA;
    KeMatrix4 m_aToB;
    KeMatrix4 m_worldA;
    KeMatrix4 m_worldB;
    const KeCollisionShapeConvex* m_pShapeA = nullptr;
    const KeCollisionShapeConvex* m_pShapeB = nullptr;
    // A box's half extents, read in place of a call through the shape.
    const KeVector4* m_pBoxA = nullptr;
    const KeVector4* m_pBoxB = nullptr;
};
