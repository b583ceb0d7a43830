#pragma once

#include "engine/collision/KeCollisionShape.h"

// Base of the convex shapes that GJK, EPA and the ray cast query through
// their support mapping. Shapes have no margin: support points lie on the
// exact surface.
class KeCollisionShapeConvex : public KeCollisionShape
{
public:
    explicit KeCollisionShapeConvex(uint32_t type) : KeCollisionShape(type) {}

    // Box of the transformed vertices; shapes without vertices override it.
    void UpdateAABB(const KeMatrix4& worldTransform) override;

    virtual uint32_t GetNumVerts() const = 0;
    virtual void GetLocalVertex(uint32_t index, KeVector4& outVertex) const = 0;
    // Farthest point along a direction (need not be unit), in the local frame.
    virtual void GetLocalSupporVert(const KeVector4& direction, KeVector4& outPoint) const = 0;
};
