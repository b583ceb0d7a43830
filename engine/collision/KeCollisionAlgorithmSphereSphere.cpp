/*
 * Compares the distance between two spheres' world centres with the sum of their radii, then adds
 * either a bare overlap or one contact.
 */
#include "engine/collision/KeCollisionAlgorithmSphereSphere.h"

#include "engine/collision/KeCollisionResultInfo.h"
#include "engine/collision/KeCollisionResultInterface.h"
#include "engine/collision/KeCollisionShapeSphere.h"

void KeCollisionAlgorithmSphereSphere::ProcessCollision(const KeCollisionAlgorithmData& data) const
{
    const auto* sa = static_cast<const KeCollisionShapeSphere*>(data.m_pShapeA);
    const auto* sb = static_cast<const KeCollisionShapeSphere*>(data.m_pShapeB);
    const KeVector4 ca = sa->GetWorldTransform().r[3].Xyz0();
    const KeVector4 cb = sb->GetWorldTransform().r[3].Xyz0();
    const KeVector4 d = ca - cb;
    const float dist = d.Length3();
    const float ra = sa->GetRadius(), rb = sb->GetRadius();
    // Touching counts; NaN positions fail the comparison and report nothing.
    if (!(dist - (ra + rb) <= 0.0f)) return;
    const KeCollisionResultInfo info{data.m_pObjectA, data.m_pObjectB, data.m_pShapeA, data.m_pShapeB};
    if (!data.m_contactsWanted)
    {
        data.m_pResults->AddOverlap(info);
        return;
    }
    const KeVector4 n = d.Normalised3();
    // Each point lies on its sphere's surface, facing the other centre. With A at x = 2.5 and
    // radius 1, and B at 0 and radius 2, n is +x and the points are 1.5 and 2, so 0.5 deep.
    data.m_pResults->AddPenetration(info, n, ca - n * ra, cb + n * rb);
}
