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
    // The child count is re-read after every child; a pair whose object left the
    // world from a listener stops before the group is touched again.
    for (uint32_t i = 0; !data.m_pResults->m_pairRemoved && i < group->GetChildCount(); ++i)
    {
        KeCollisionShape* child = group->GetChild(i).m_pChild;
        if (!KeCollisionShape::CategoriesMatch(*child, *other)) continue;
        const KeCollisionAlgorithm* algorithm = data.m_pTable->Get(child->GetType(), other->GetType());
        if (!algorithm) continue;
        d.m_pShapeA = child;
        algorithm->ProcessCollision(d);
    }
}
