#pragma once

#include "engine/collision/KeCollisionAlgorithm.h"

// Sphere against triangle by the closest point of the triangle to the centre.
class KeCollisionAlgorithmSphereTriangle : public KeCollisionAlgorithm
{
public:
    void ProcessCollision(const KeCollisionAlgorithmData& data) const override;
};
