#pragma once

#include "engine/collision/KeCollisionAlgorithm.h"

#include "engine/core/KeMatrix4.h"

class KeCollisionShapeBox;
class KeCollisionShapeTriangle;

// Triangle against box: a 13-axis separating-axis test first, GJK/EPA only
// for the pairs that overlap.
class KeCollisionAlgorithmTriangleBox : public KeCollisionAlgorithm
{
public:
    void ProcessCollision(const KeCollisionAlgorithmData& data) const override;
    // 1 when the triangle (taken into the box's frame) overlaps the box; exact touching is apart.
    uint32_t TriBoxOverlap(const KeCollisionShapeBox* box, const KeCollisionShapeTriangle* triangle,
                           const KeMatrix4& triangleToBox) const;
};
