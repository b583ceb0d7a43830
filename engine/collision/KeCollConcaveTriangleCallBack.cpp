/*
 * Runs one convex shape against a concave shape's triangles, one at a time. The constructor fixes
 * the pair with the convex side as A, PrepareForProcess picks the algorithm, and ProcessTriangle
 * then reuses a single scratch triangle as shape B for each call.
 */
#include "engine/collision/KeCollConcaveTriangleCallBack.h"

#include "engine/collision/KeCollisionAlgorithmTable.h"
#include "engine/collision/KeCollisionResultInterface.h"

KeCollConcaveTriangleCallBack::KeCollConcaveTriangleCallBack(const KeCollisionAlgorithmData& pair,
                                                             KeCollisionShape* convex, KeCollisionObject* convexObject,
                                                             uint32_t convexSubId, KeCollisionShape* concave,
                                                             KeCollisionObject* concaveObject, uint32_t concaveSubId)
    : m_pConcave(concave)
{
    m_data.m_pObjectA = convexObject;
    m_data.m_pObjectB = concaveObject;
    m_data.m_pShapeA = convex;
    // Points into this object, so a copied callback would still refer to the original's triangle.
    m_data.m_pShapeB = &m_triangle;
    m_data.m_subIdA = convexSubId;
    m_data.m_subIdB = concaveSubId;
    m_data.m_pTable = pair.m_pTable;
    m_data.m_pResults = pair.m_pResults;
    m_data.m_contactsWanted = pair.m_contactsWanted;
}

void KeCollConcaveTriangleCallBack::PrepareForProcess()
{
    m_triangle.SetAllShapesCollisionFlags(m_pConcave->GetCollisionFlags());
    m_triangle.SetAllShapesCollisionType(m_pConcave->GetCollisionType());
    m_triangle.SetVertices(nullptr, nullptr);
    m_material = KeCollisionMaterial();
    m_triangle.UpdateWorldTransform(m_pConcave->GetWorldTransform());
    const KeCollisionShape* convex = m_data.m_pShapeA;
    // Looked up once per pair, as the convex type stays the same for every triangle; null makes
    // ProcessTriangle ignore them all.
    m_pAlgorithm = KeCollisionShape::CategoriesMatch(*convex, m_triangle)
                       ? m_data.m_pTable->Get(KeCollisionShape::TYPE_TRIANGLE, convex->GetType())
                       : nullptr;
}

void KeCollConcaveTriangleCallBack::ProcessTriangle(const KeCollTriangleData& triangle)
{
    // The removed flag is read again for each triangle, since reporting an earlier one may have
    // ended the pair.
    if (!m_pAlgorithm || !triangle.m_pVertices || m_data.m_pResults->m_pairRemoved) return;
    m_triangle.SetVertices(triangle.m_pVertices, triangle.m_pNormals);
    m_material = triangle.m_material;
    m_triangle.SetMaterial(triangle.m_material);
    // Set only around the call, because the triangle's data does not outlive the callback.
    m_data.m_pResults->m_pTriangleInHand = &triangle;
    m_pAlgorithm->ProcessCollision(m_data);
    m_data.m_pResults->m_pTriangleInHand = nullptr;
}
