#pragma once

#include "engine/collision/KeCollisionShapeConvex.h"

// Base of the curved convex shapes, which have no vertex list and compute
// their boxes analytically.
class KeCollisionShapeInfinte : public KeCollisionShapeConvex
{
public:
    explicit KeCollisionShapeInfinte(uint32_t type) : KeCollisionShapeConvex(type) {}
    uint32_t GetNumVerts() const override { return 0; }
    void GetLocalVertex(uint32_t, KeVector4&) const override {}
};
