#pragma once

#include <cstdint>

#include "engine/collision/KeCollisionPhantom.h"

class KeCollisionShape;

// Base of rays and ray groups: a phantom without a shape whose own box is
// moved to cover the segments of each cast, so the broad phase hands it
// exactly the objects near them. Cast by the thread that owns its world; a
// cast takes no world lock.
class KeCollisionRayBase : public KeCollisionPhantom
{
public:
    KeCollisionRayBase();

    virtual void ClearResults() {}
    virtual void RayTestAllPairsObjectCallback(KeCollisionObject* pObject, KeCollisionShape* pShape,
                                               uint32_t handle) = 0;

    // Tests every paired object that passes the filters.
    void RayTestAllPairs(const KeCollisionObject* pIgnore, uint32_t mask);

    // Not 0: a cast first retests the triangles it hit last time.
    uint32_t m_retest = 0;
};
