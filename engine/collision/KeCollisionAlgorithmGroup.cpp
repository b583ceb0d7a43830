#include "engine/collision/KeCollisionAlgorithmGroup.h"

#include "engine/collision/KeCollisionAlgorithmTable.h"
#include "engine/collision/KeCollisionResultInterface.h"
#include "engine/collision/KeCollisionShapeGroup.h"

void KeCollisionAlgorithmGroup::ProcessCollision(const KeCollisionAlgorithmData& data) const
{
    const bool groupIsA = data.m_pShapeA->GetType() == KeCollisionShape::TYPE_GROUP;
    const auto* group = static_cast<const KeCollisionShapeGroup*>(groupIsA ? data.m_pShapeA : data.m_pShapeB);
    KeCollisionAlgorithmData d = data;
    if (!groupIsA)
    {
        d.m_pObjectA = data.m_pObjectB;
        d.m_pObjectB = data.m_pObjectA;
        d.m_subIdA = data.m_subIdB;
        d.m_subIdB = data.m_subIdA;
        d.m_pShapeB = data.m_pShapeA;
    }
    const KeCollisionShape* other = d.m_pShapeB;
    // Each child is its own broad-phase box, so every child whose box touches
    // the other shape's comes with a pair of its own: the pair's box names
    // the one child to test. Testing every child for every pair found each
    // contact once per overlapping child box, and a trailer's five plates on
    // a road paid five walks of the road's triangles where one was needed.
    // A sub-id that names no child (a nested group's box, a caller without
    // boxes) tests them all.
    const uint32_t count = group->GetChildCount();
    uint32_t first = 0, last = 0xFFFFFFFFu;
    for (uint32_t i = 0; i < count; ++i)
    {
        if (group->GetChild(i).m_handle != d.m_subIdA || d.m_subIdA == KeCollisionShape::k_invalidHandle) continue;
        first = i;
        last = i + 1;
        break;
    }
    // The child count is re-read after every child; a pair whose object left the
    // world from a listener stops before the group is touched again.
    for (uint32_t i = first; !data.m_pResults->m_pairRemoved && i < last && i < group->GetChildCount(); ++i)
    {
        KeCollisionShape* child = group->GetChild(i).m_pChild;
        if (!KeCollisionShape::CategoriesMatch(*child, *other)) continue;
        const KeCollisionAlgorithm* algorithm = data.m_pTable->Get(child->GetType(), other->GetType());
        if (!algorithm) continue;
        d.m_pShapeA = child;
        algorithm->ProcessCollision(d);
    }
}
