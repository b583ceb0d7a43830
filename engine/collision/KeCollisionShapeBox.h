#pragma once

#include "engine/collision/KeCollisionShapeConvex.h"

// Box centred on its local origin (type 0).
class KeCollisionShapeBox : public KeCollisionShapeConvex
{
public:
    KeCollisionShapeBox();
    // Returns null only when the allocator fails. Sizes are not validated.
    static KeCollisionShapeBox* Create(const KeVector4& halfExtents);

    void UpdateAABB(const KeMatrix4& worldTransform) override;
    // Half extents below 0.25 count as 0.25, so thin boxes stay stable.
    void GetLocalInertia(float mass, KeVector4& outInertia, const KeVector4& scale) const override;
    uint32_t GetNumVerts() const override { return 8; }
    void GetLocalVertex(uint32_t index, KeVector4& outVertex) const override;
    void GetLocalSupporVert(const KeVector4& direction, KeVector4& outPoint) const override;
    // The corner of a box of these half extents farthest along direction (the
    // positive side on a 0 component); inline for GJK's and EPA's inner
    // loops, which ask a box pair for millions of such corners a second.
    static KeVector4 SupportCorner(const KeVector4& halfExtents, const KeVector4& direction)
    {
        return KeVector4(direction.x >= 0.0f ? halfExtents.x : -halfExtents.x,
                         direction.y >= 0.0f ? halfExtents.y : -halfExtents.y,
                         direction.z >= 0.0f ? halfExtents.z : -halfExtents.z, 0.0f);
    }
    // The broad phase holds the box grown by the faces' touching distance, so
    // that boxes placed face to face are paired however their coordinates
    // round (KeCollisionFaceContact::BuildTouching). The box's own bounds,
    // which a group's inertia is taken from, stay exact.
    void UpdateSAP(KeCollisionSweepAndPrune& sap) override;
    void AddSAP(KeCollisionSweepAndPrune& sap, KeCollisionSapObject* owner) override;
    uint32_t GetSingleSAPBox(KeAABB_CE& outBox) const override;

    const KeVector4& GetHalfExtents() const { return m_halfExtents; }
    // Resizes the box in place (its corners follow); the world box is left
    // for the caller to refresh (UpdateAABB).
    void SetHalfExtents(const KeVector4& halfExtents)
    {
        m_halfExtents = halfExtents.Xyz0();
        m_localMin = -m_halfExtents;
        m_localMax = m_halfExtents;
    }

private:
    KeAABB_CE GetBroadPhaseBox() const;

    KeVector4 m_halfExtents;
    KeVector4 m_localMin;
    KeVector4 m_localMax;
};
