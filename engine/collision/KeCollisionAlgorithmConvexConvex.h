#pragma once

#include "engine/collision/KeCollisionAlgorithm.h"

#include "engine/collision/KeCollisionFaceContact.h"

class KeCollisionMinkowskiShapeDef;

// Any convex pair without a closed form: GJK for the overlap, EPA for the
// depth. A zero depth (EPA's fallback) is not reported.
class KeCollisionAlgorithmConvexConvex : public KeCollisionAlgorithm
{
public:
    void ProcessCollision(const KeCollisionAlgorithmData& data) const override;
    // boxAxis: the pair's least-overlap face axis when both shapes are boxes.
    void SolveCollision(const KeCollisionMinkowskiShapeDef& def, const KeCollisionAlgorithmData& data,
                        const KeCollisionFaceContact::BoxAxis* boxAxis = nullptr) const;
};
