/*
 * Turns a narrow-phase report into a contact record, choosing the normal and materials from the
 * triangle in hand if there is one and from the report if not. Depth is worked out last, from
 * whichever normal was chosen.
 */
#include "engine/collision/KeCollisionResultInterface.h"

#include "engine/collision/KeCollTriangleData.h"
#include "engine/collision/KeCollisionFrameLanes.h"
#include "engine/collision/KeCollisionObject.h"
#include "engine/collision/KeCollisionPointContact.h"
#include "engine/collision/KeCollisionResult.h"
#include "engine/collision/KeCollisionResultInfo.h"
#include "engine/collision/KeCollisionShape.h"

void KeCollisionResultInterface::GenerateContactInfo(KeCollisionPointContact& contact, KeCollisionResult& result,
                                                     const KeVector4& normal, const KeVector4& pointOnA,
                                                     const KeVector4& pointOnB,
                                                     const KeCollisionResultInfo& info) const
{
    contact.m_pointOnA = pointOnA;
    contact.m_pointOnB = pointOnB;
    KeVector4 n = normal;
    const KeCollTriangleData* tri = m_pTriangleInHand;
    KeCollisionObject* resA = result.GetObjectA();
    KeCollisionObject* resB = result.GetObjectB();
    // The triangle path needs the mesh object's transform, so a result whose objects were cleared
    // falls back to the reported normal. This branch leaves the record's triangle fields as the
    // caller passed them.
    if (!tri || !tri->m_pVertices || !resA || !resB)
    {
        if (info.m_pShapeA) contact.m_materialA = info.m_pShapeA->GetMaterial();
        if (info.m_pShapeB) contact.m_materialB = info.m_pShapeB->GetMaterial();
    }
    else
    {
        const KeCollisionShape* shapeA = resA->GetShape();
        // Only A's type is looked at; if it is neither mesh nor plane, the triangle is taken to
        // belong to B.
        const bool meshIsA = shapeA && (shapeA->GetType() == KeCollisionShape::TYPE_MESH ||
                                        shapeA->GetType() == KeCollisionShape::TYPE_PLANE);
        const KeCollisionObject* meshObject = meshIsA ? resA : resB;
        const KeMatrix4& m = meshObject->GetWorldTransform();
        const KeVector4* v = tri->m_pVertices;
        const KeVector4 face = (v[1] - v[0]).Cross3(v[2] - v[0]).Normalised3();
        // Rows 0 to 2 rotate the local face normal; the translation in row 3 must stay out of a
        // direction.
        n = (m.r[0] * face.x + m.r[1] * face.y + m.r[2] * face.z).Xyz0();
        if (meshIsA)
        {
            n = -n;
            contact.m_materialA = tri->m_material;
            if (info.m_pShapeB) contact.m_materialB = info.m_pShapeB->GetMaterial();
        }
        else
        {
            contact.m_materialB = tri->m_material;
            if (info.m_pShapeA) contact.m_materialA = info.m_pShapeA->GetMaterial();
        }
        for (int i = 0; i < 3; ++i) contact.m_triangle[i] = KeCollisionFrameLanes::TransformPoint(m, v[i]);
        contact.m_triangleFlag = 1;
    }
    contact.m_normal = n.Xyz0().Normalised3();
    // Positive when penetrating: with normal (0, 1, 0), A's point at y = -0.02 and B's at y = 0
    // give 0.02. The normal has to be unit length for this to be a distance.
    contact.m_distance = contact.m_normal.Dot3(contact.m_pointOnB - contact.m_pointOnA);
}
