#pragma once

#include "engine/collision/KeCollisionAlgorithm.h"

// A group against anything: the pair algorithm per child, always reporting
// the group's object and the child as A.
class KeCollisionAlgorithmGroup : public KeCollisionAlgorithm
{
public:
    void ProcessCollision(const KeCollisionAlgorithmData& data) const override;
};
