#pragma once

#include "engine/collision/KeCollisionAlgorithm.h"

// Sphere against box by the point of the box closest to the sphere's centre.
// A ball resting on a plate is the common case in piles of loose balls, and
// the general convex test pays a full GJK (and, while they touch, EPA) run
// for what a clamp of the centre to the box answers exactly. The results are
// the general test's within its tolerance: the same normal (from B towards
// A), the deepest point of each shape, one contact per pair. Unlike the
// general test, exact touching (depth 0) is reported, as the other sphere
// algorithms do, so a ball placed on a plate holds from its first step.
class KeCollisionAlgorithmSphereBox : public KeCollisionAlgorithm
{
public:
    void ProcessCollision(const KeCollisionAlgorithmData& data) const override;
};
