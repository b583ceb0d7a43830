/*
 * Sorts a pair given in either order into its convex and concave sides, then lets the concave
 * shape feed triangles near the convex shape's world box to a stack callback, which reports to the
 * pair's results.
 */
#include "engine/collision/KeCollisionAlgorithmConvexConcave.h"

#include "engine/collision/KeCollConcaveTriangleCallBack.h"
#include "engine/collision/KeCollisionShapeConcave.h"

void KeCollisionAlgorithmConvexConcave::ProcessCollision(const KeCollisionAlgorithmData& data) const
{
    const uint32_t typeA = data.m_pShapeA->GetType();
    const bool concaveIsA = typeA == KeCollisionShape::TYPE_MESH || typeA == KeCollisionShape::TYPE_PLANE;
    KeCollisionShape* concave = concaveIsA ? data.m_pShapeA : data.m_pShapeB;
    KeCollisionShape* convex = concaveIsA ? data.m_pShapeB : data.m_pShapeA;
    KeCollConcaveTriangleCallBack callback(data, convex, concaveIsA ? data.m_pObjectB : data.m_pObjectA,
                                           concaveIsA ? data.m_subIdB : data.m_subIdA, concave,
                                           concaveIsA ? data.m_pObjectA : data.m_pObjectB,
                                           concaveIsA ? data.m_subIdA : data.m_subIdB);
    // Must come before the walk: until then the callback has no algorithm and drops every
    // triangle.
    callback.PrepareForProcess();
    // B is the concave side here in both orders; with a mesh as A, this is data.m_subIdA.
    static_cast<KeCollisionShapeConcave*>(concave)->ProcessTriangles(convex->GetWorldAABB(), callback,
                                                                     callback.m_data.m_subIdB);
}
