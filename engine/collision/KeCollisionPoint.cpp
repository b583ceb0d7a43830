/*
 * Fills a contact point from a narrow-phase contact and recomputes its world-space values as the
 * two objects move. AddNewPoint stores the contact's points relative to each object's centre
 * frame, and UpdatePoint carries them through the current centre transforms, so those must be up
 * to date before either call.
 */
#include "engine/collision/KeCollisionPoint.h"

#include "engine/collision/KeCollisionFrameLanes.h"
#include "engine/collision/KeCollisionObject.h"
#include "engine/collision/KeCollisionPointContact.h"
#include "engine/collision/KeCollisionShape.h"

void KeCollisionPoint::AddNewPoint(KeCollisionObject* pA, KeCollisionObject* pB,
                                   const KeCollisionPointContact& contact, uint32_t fresh)
{
    // When an existing point is refreshed, its age, its previous impulses and its user words
    // survive; only the geometry and materials below are replaced.
    if (fresh)
    {
        m_age = 0.0f;
        m_userWord = 0;
        m_enabled = 1;
        m_debugColour = k_freshDebugColour;
        m_reaction = KePhysicsReaction();
        m_skip = 0;
        m_prevNormalImpulse = 0.0f;
        m_prevFrictionImpulse = 0.0f;
        m_gameWord = 0;
    }
    m_tangentValid = 0;
    m_triangle[0] = contact.m_triangle[0];
    m_triangle[1] = contact.m_triangle[1];
    m_triangle[2] = contact.m_triangle[2];
    m_triangleFlag = contact.m_triangleFlag;
    m_normal = contact.m_normal;
    m_depth = contact.m_distance;
    m_localPointA = contact.m_pointOnA;
    m_localPointB = contact.m_pointOnB;
    m_materialA = contact.m_materialA;
    m_materialB = contact.m_materialB;
    m_pObjectA = pA;
    m_pObjectB = pB;
    // This also replaces the depth just copied with one measured from the transformed points.
    UpdatePoint(0);
}

void KeCollisionPoint::UpdatePoint(uint32_t recomputeNormal)
{
    if (!m_pObjectA || !m_pObjectB) return;
    const KeMatrix4& ca = m_pObjectA->GetCentreTransform();
    const KeMatrix4& cb = m_pObjectB->GetCentreTransform();
    m_worldPointA = KeCollisionFrameLanes::FramePoint(ca, m_localPointA);
    m_worldPointB = KeCollisionFrameLanes::FramePoint(cb, m_localPointB);
    m_worldPointA.w = 0.0f;
    m_worldPointB.w = 0.0f;
    const KeVector4 d = m_worldPointB - m_worldPointA;
    if (recomputeNormal) m_normal = d.Xyz0().Normalised3();
    // Signed distance from A's point to B's along the normal. With d = (0,-0.1,0) and normal
    // (0,1,0) it is -0.1. A recomputed normal lies along d, so the depth is then d's length.
    m_depth = d.Dot3(m_normal);
    m_offsetA = (m_worldPointA - ca.r[3]).Xyz0();
    m_offsetB = (m_worldPointB - cb.r[3]).Xyz0();
    // The coefficients are mixed only while the age is zero, so later material changes do not
    // reach an older point. Frictions of 0.5 and 0.8 give 0.4.
    if (m_age == 0.0f)
    {
        const KeCollisionShape* sa = m_pObjectA->GetShape();
        const KeCollisionShape* sb = m_pObjectB->GetShape();
        const KeCollisionMaterial def;
        const KeCollisionMaterial& ma = sa ? sa->GetMaterial() : def;
        const KeCollisionMaterial& mb = sb ? sb->GetMaterial() : def;
        m_restitution = ma.m_restitution * mb.m_restitution;
        m_friction = ma.m_friction * mb.m_friction;
    }
}

void KeCollisionPoint::ResetMaterials()
{
    // The mixed m_restitution and m_friction are left as they are.
    m_materialA = KeCollisionMaterial();
    m_materialB = KeCollisionMaterial();
}
