#pragma once

#include "engine/collision/KeCollisionAlgorithm.h"

class KeCollisionMinkowskiShapeDef;

// Any convex pair without a closed form: GJK for the overlap, EPA for the
// depth. A zero depth (EPA's fallback) is not reported.
class KeCollisionAlgorithmConvexConvex : public KeCollisionAlgorithm
{
public:
    void ProcessCollision(const KeCollisionAlgorithmData& data) const override;
    void SolveCollision(const KeCollisionMinkowskiShapeDef& def, const KeCollisionAlgorithmData& data) const;
};
