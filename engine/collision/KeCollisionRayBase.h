#pragma once

#include <cstdint>
#include <vector>

#include "engine/collision/KeCollisionPhantom.h"

class KeCollisionShape;
struct KeAABB_MinMax;

// Base of rays and ray groups: a phantom without a shape that asks the
// broad phase for the objects whose boxes touch the box of each cast's
// segments. The query reads the broad phase under its lock and moves
// nothing, so a cast makes and breaks no pairs. Cast by the thread that owns
// its world; a cast takes no world lock.
class KeCollisionRayBase : public KeCollisionPhantom
{
public:
    KeCollisionRayBase();

    virtual void ClearResults() {}
    virtual void RayTestAllPairsObjectCallback(KeCollisionObject* pObject, KeCollisionShape* pShape,
                                               uint32_t handle) = 0;

    // Tests every paired object that passes the filters.
    void RayTestAllPairs(const KeCollisionObject* pIgnore, uint32_t mask);
    // Tests every object of the world whose broad-phase box touches box and
    // that passes the same filters as a pair of this phantom would.
    void RayTestBox(const KeAABB_MinMax& box, const KeCollisionObject* pIgnore, uint32_t mask);

    // Not 0: a cast first retests the triangles it hit last time.
    uint32_t m_retest = 0;

private:
    bool PassesPairFilter(const KeCollisionObject* other) const;

    std::vector<uint32_t> m_queryHandles;   // reused by every cast
};
