#include "engine/collision/KeCollisionAlgorithmConvexConvex.h"

#include "engine/collision/KeCollisionFaceContact.h"
#include "engine/collision/KeCollisionGjkEpa.h"
#include "engine/collision/KeCollisionMinkowskiShapeDef.h"
#include "engine/collision/KeCollisionResultInfo.h"
#include "engine/collision/KeCollisionResultInterface.h"
#include "engine/collision/KeCollisionShapeConvex.h"

void KeCollisionAlgorithmConvexConvex::ProcessCollision(const KeCollisionAlgorithmData& data) const
{
    KeCollisionMinkowskiShapeDef def;
    def.SetShapes(static_cast<const KeCollisionShapeConvex*>(data.m_pShapeA),
                  static_cast<const KeCollisionShapeConvex*>(data.m_pShapeB));
    SolveCollision(def, data);
}

void KeCollisionAlgorithmConvexConvex::SolveCollision(const KeCollisionMinkowskiShapeDef& def,
                                                      const KeCollisionAlgorithmData& data) const
{
    KeCollisionGjkEpa::Results results;
    if (!KeCollisionGjkEpa::SolveOverlaps(def, results, data.m_contactsWanted)) return;
    const KeCollisionResultInfo info{data.m_pObjectA, data.m_pObjectB, data.m_pShapeA, data.m_pShapeB};
    if (!data.m_contactsWanted)
    {
        data.m_pResults->AddOverlap(info);
        return;
    }
    if (!(results.m_depth > 1.1754944e-37f)) return;
    const KeVector4 n = (results.m_witnessB - results.m_witnessA).Xyz0().Normalised3();
    KeVector4 onA[KeCollisionFaceContact::k_maxPoints];
    KeVector4 onB[KeCollisionFaceContact::k_maxPoints];
    KeVector4 faceNormal;
    const uint32_t count =
        KeCollisionFaceContact::Build(data.m_pShapeA, data.m_pShapeB, n, results.m_depth, onA, onB, faceNormal);
    if (count == 0)
    {
        data.m_pResults->AddPenetration(info, n, results.m_witnessA, results.m_witnessB);
        return;
    }
    for (uint32_t i = 0; i < count; ++i) data.m_pResults->AddPenetration(info, faceNormal, onA[i], onB[i]);
}
