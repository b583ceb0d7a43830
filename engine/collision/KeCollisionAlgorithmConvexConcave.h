#pragma once

#include "engine/collision/KeCollisionAlgorithm.h"

// A convex shape against a mesh or plane, broken into the triangles the
// concave shape finds near the convex shape's box.
class KeCollisionAlgorithmConvexConcave : public KeCollisionAlgorithm
{
public:
    void ProcessCollision(const KeCollisionAlgorithmData& data) const override;
};
