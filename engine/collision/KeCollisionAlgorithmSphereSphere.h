#pragma once

#include "engine/collision/KeCollisionAlgorithm.h"

// Closed-form sphere pair; touching spheres are reported.
class KeCollisionAlgorithmSphereSphere : public KeCollisionAlgorithm
{
public:
    void ProcessCollision(const KeCollisionAlgorithmData& data) const override;
};
