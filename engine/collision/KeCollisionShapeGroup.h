#pragma once

#include <vector>

#include "engine/collision/KeCollisionShape.h"

// One child of a group: local transform, the owned child, its broad-phase handle.
struct KeCollisionShapeGroupEntry
{
    KeMatrix4 m_localTransform;
    KeCollisionShape* m_pChild = nullptr;
    uint32_t m_handle = KeCollisionShape::k_invalidHandle;
};

// Compound shape (type 6): children with local transforms, owned by the
// group, each its own broad-phase box. The group algorithm runs the pair
// algorithm per child. Children are never removed one by one.
class KeCollisionShapeGroup : public KeCollisionShape
{
public:
    KeCollisionShapeGroup() : KeCollisionShape(TYPE_GROUP) {}
    ~KeCollisionShapeGroup() override;
    // Returns null only when the allocator fails.
    static KeCollisionShapeGroup* Create(uint32_t expectedChildren);

    // Takes ownership of the child; a null child is ignored.
    void AddShape(const KeMatrix4& localTransform, KeCollisionShape* child);

    void UpdateWorldTransform(const KeMatrix4& worldTransform) override;
    void UpdateAABB(const KeMatrix4& worldTransform) override;
    // One child: its inertia; more: the solid box of the common local box.
    void GetLocalInertia(float mass, KeVector4& outInertia, const KeVector4& scale) const override;
    void UpdateSAP(KeCollisionSweepAndPrune& sap) override;
    void AddSAP(KeCollisionSweepAndPrune& sap, KeCollisionSapObject* owner) override;
    void RemoveSAP(KeCollisionSweepAndPrune& sap) override;
    // 0: the children enter the broad phase one by one.
    uint32_t GetSingleSAPBox(KeAABB_CE&) const override { return 0; }
    void SetAllShapesMaterialProperties(const KeCollisionMaterial& material) override;
    void SetAllShapesCollisionType(uint32_t type) override;
    void SetAllShapesCollisionFlags(uint32_t flags) override;

    uint32_t GetChildCount() const { return (uint32_t)m_children.size(); }
    const KeCollisionShapeGroupEntry& GetChild(uint32_t index) const { return m_children[index]; }
    const KeVector4& GetLocalCentre() const { return m_localCentre; }
    const KeVector4& GetLocalExtents() const { return m_localExtents; }

private:
    std::vector<KeCollisionShapeGroupEntry> m_children;
    KeVector4 m_localCentre;
    KeVector4 m_localExtents;
    KeVector4 m_localMin;
    KeVector4 m_localMax;
};
