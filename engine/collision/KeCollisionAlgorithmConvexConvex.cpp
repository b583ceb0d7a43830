#include "engine/collision/KeCollisionAlgorithmConvexConvex.h"

#include "engine/collision/KeCollisionFaceContact.h"
#include "engine/collision/KeCollisionGjkEpa.h"
#include "engine/collision/KeCollisionMinkowskiShapeDef.h"
#include "engine/collision/KeCollisionResultInfo.h"
#include "engine/collision/KeCollisionResultInterface.h"
#include "engine/collision/KeCollisionShapeConvex.h"

void KeCollisionAlgorithmConvexConvex::ProcessCollision(const KeCollisionAlgorithmData& data) const
{
    // Boxes whose bounds overlap are often still apart (turned boxes side by
    // side in a pile); a face axis that separates them says so for the cost
    // of six projections, before GJK is started.
    // The same axis serves the face contact later in this call.
    KeCollisionFaceContact::BoxAxis axis;
    const bool boxes = KeCollisionFaceContact::LeastOverlapBoxAxis(data.m_pShapeA, data.m_pShapeB, axis);
    if (boxes && KeCollisionFaceContact::BoxesApart(axis)) return;
    // Most box pairs (a pile's stacked and side-by-side boxes) meet face to
    // face: when the face axis is the least of all fifteen, the face contact
    // that EPA's depth would select is built at once, without GJK and EPA.
    // Clipped faces that leave no point go the general way, which then
    // reports EPA's own point.
    if (boxes && data.m_contactsWanted && KeCollisionFaceContact::FaceAxisIsLeast(data.m_pShapeA, data.m_pShapeB, axis))
    {
        KeVector4 onA[KeCollisionFaceContact::k_maxPoints];
        KeVector4 onB[KeCollisionFaceContact::k_maxPoints];
        KeVector4 faceNormal;
        const uint32_t count = KeCollisionFaceContact::Build(data.m_pShapeA, data.m_pShapeB, axis.m_towardsA,
                                                             axis.m_overlap, onA, onB, faceNormal, &axis);
        if (count)
        {
            const KeCollisionResultInfo info{data.m_pObjectA, data.m_pObjectB, data.m_pShapeA, data.m_pShapeB};
            for (uint32_t i = 0; i < count; ++i) data.m_pResults->AddPenetration(info, faceNormal, onA[i], onB[i]);
            return;
        }
    }
    KeCollisionMinkowskiShapeDef def;
    def.SetShapes(static_cast<const KeCollisionShapeConvex*>(data.m_pShapeA),
                  static_cast<const KeCollisionShapeConvex*>(data.m_pShapeB));
    SolveCollision(def, data, boxes ? &axis : nullptr);
}

void KeCollisionAlgorithmConvexConvex::SolveCollision(const KeCollisionMinkowskiShapeDef& def,
                                                      const KeCollisionAlgorithmData& data,
                                                      const KeCollisionFaceContact::BoxAxis* boxAxis) const
{
    KeCollisionGjkEpa::Results results;
    const KeCollisionResultInfo info{data.m_pObjectA, data.m_pObjectB, data.m_pShapeA, data.m_pShapeB};
    KeVector4 onA[KeCollisionFaceContact::k_maxPoints];
    KeVector4 onB[KeCollisionFaceContact::k_maxPoints];
    KeVector4 faceNormal;
    // Faces that touch without overlapping hold from the first step, as
    // touching spheres do; GJK calls such a pair apart or, inside by its
    // tolerance, leaves EPA without a depth.
    auto reportTouching = [&]() {
        const uint32_t count =
            KeCollisionFaceContact::BuildTouching(data.m_pShapeA, data.m_pShapeB, onA, onB, faceNormal, boxAxis);
        for (uint32_t i = 0; i < count; ++i) data.m_pResults->AddPenetration(info, faceNormal, onA[i], onB[i]);
    };
    if (!KeCollisionGjkEpa::SolveOverlaps(def, results, data.m_contactsWanted))
    {
        if (data.m_contactsWanted && results.m_status == KeCollisionGjkEpa::Results::STATUS_NONE) reportTouching();
        return;
    }
    if (!data.m_contactsWanted)
    {
        data.m_pResults->AddOverlap(info);
        return;
    }
    if (!(results.m_depth > 1.1754944e-37f))
    {
        reportTouching();
        return;
    }
    const KeVector4 n = (results.m_witnessB - results.m_witnessA).Xyz0().Normalised3();
    const uint32_t count =
        KeCollisionFaceContact::Build(data.m_pShapeA, data.m_pShapeB, n, results.m_depth, onA, onB, faceNormal, boxAxis);
    if (count == 0)
    {
        data.m_pResults->AddPenetration(info, n, results.m_witnessA, results.m_witnessB);
        return;
    }
    for (uint32_t i = 0; i < count; ++i) data.m_pResults->AddPenetration(info, faceNormal, onA[i], onB[i]);
}
