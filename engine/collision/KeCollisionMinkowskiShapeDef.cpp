/*
 * Answers support queries on the difference A - B of two convex shapes, with results in A's local
 * frame. SetShapes must run first: it captures the shape pointers, both world transforms and the
 * two relative ones, which the queries then only read. A shape moved afterwards is not noticed
 * until SetShapes runs again, and both shapes must outlive this object.
 */
#include "engine/collision/KeCollisionMinkowskiShapeDef.h"

#include "engine/collision/KeCollisionShapeBox.h"
#include "engine/collision/KeCollisionShapeConvex.h"

void KeCollisionMinkowskiShapeDef::SetShapes(const KeCollisionShapeConvex* a, const KeCollisionShapeConvex* b)
{
    m_pShapeA = a;
    m_pShapeB = b;
    // Boxes are recognised once here, so that each later query tests a pointer instead of calling
    // through the shape.
    m_pBoxA = a->GetType() == KeCollisionShape::TYPE_BOX ? &static_cast<const KeCollisionShapeBox*>(a)->GetHalfExtents()
                                                         : nullptr;
    m_pBoxB = b->GetType() == KeCollisionShape::TYPE_BOX ? &static_cast<const KeCollisionShapeBox*>(b)->GetHalfExtents()
                                                         : nullptr;
    m_worldA = a->GetWorldTransform();
    m_worldB = b->GetWorldTransform();
    m_bToA = m_worldB * a->GetInverseWorldTransform();
    m_aToB = m_worldA * b->GetInverseWorldTransform();
}

KeVector4 KeCollisionMinkowskiShapeDef::SupportA(const KeVector4& d) const
{
    if (m_pBoxA) return KeCollisionShapeBox::SupportCorner(*m_pBoxA, d);
    KeVector4 p;
    m_pShapeA->GetLocalSupporVert(d, p);
    return p;
}

KeVector4 KeCollisionMinkowskiShapeDef::Support(const KeVector4& d) const
{
    KeVector4 pa, pb;
    if (m_pBoxA)
        pa = KeCollisionShapeBox::SupportCorner(*m_pBoxA, d);
    else
        m_pShapeA->GetLocalSupporVert(d, pa);
    // The furthest point of A - B along d is A's support along d minus B's along -d. The direction
    // is only rotated into B's frame, so row 3, the translation, is left out.
    const KeVector4 db = -(m_aToB.r[0] * d.x + m_aToB.r[1] * d.y + m_aToB.r[2] * d.z);
    if (m_pBoxB)
        pb = KeCollisionShapeBox::SupportCorner(*m_pBoxB, db.Xyz0());
    else
        m_pShapeB->GetLocalSupporVert(db.Xyz0(), pb);
    // A support point needs the translation as well. With unrotated boxes of half extent 1, B at x
    // = 5 and d = (1,0,0), pb.x is -1 and becomes 4 in A's frame; pa.x is 1, so the result's x is
    // -3.
    const KeVector4 pbInA = m_bToA.r[0] * pb.x + m_bToA.r[1] * pb.y + m_bToA.r[2] * pb.z + m_bToA.r[3];
    return (pa - pbInA).Xyz0();
}
