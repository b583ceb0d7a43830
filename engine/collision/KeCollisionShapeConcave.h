#pragma once

#include "engine/collision/KeCollisionShape.h"
#include "engine/collision/KeCollisionTriangleCallBack.h"

// Base of the shapes that answer triangle queries (mesh and plane).
class KeCollisionShapeConcave : public KeCollisionShape
{
public:
    explicit KeCollisionShapeConcave(uint32_t type) : KeCollisionShape(type) {}

    // Hands every triangle near a world-space box to the callback. The handle
    // is the broad-phase handle of the piece that was paired.
    virtual void ProcessTriangles(const KeAABB_CE& worldBox, KeCollisionTriangleCallBack& callback, uint32_t handle) = 0;
};
