/*
 * Keeps a shape's cached world state in step with its transform: a move recomputes the world box
 * at once but only flags the inverse, which the next query rebuilds. The base transform update
 * does not touch the broad phase, so UpdateSAP has to follow it for the new box to count there.
 * One handle ties the shape to its broad-phase entry from AddSAP until RemoveSAP.
 */
#include "engine/collision/KeCollisionShape.h"

#include "engine/collision/KeCollisionSweepAndPrune.h"
#include "engine/core/KeCoreAllocator.h"

KeCollisionShape::KeCollisionShape(uint32_t type) : m_type(type)
{
    m_worldAABB.centre = KeVector4();
    m_worldAABB.extents = KeVector4();
}

KeCollisionShape::~KeCollisionShape() = default;

void* KeCollisionShape::operator new(size_t size) noexcept
{
    return KeCoreAllocator::ms_pAllocateFunc((unsigned int)size, 16);
}

void KeCollisionShape::operator delete(void* p)
{
    if (p) KeCoreAllocator::ms_pFreeFunc(p);
}

void KeCollisionShape::UpdateWorldTransform(const KeMatrix4& worldTransform)
{
    m_worldTransform = worldTransform;
    m_inverseStale = 1;
    UpdateAABB(worldTransform);
}

// The first three rows are the basis vectors and r[3] is the translation. Cross products of the
// rows give the cofactors, which become columns of the inverse once divided by the determinant.
KeMatrix4 KeCollisionShape::ComputeInverse(const KeMatrix4& m)
{
    const KeVector4 c0 = m.r[1].Cross3(m.r[2]);
    const KeVector4 c1 = m.r[2].Cross3(m.r[0]);
    const KeVector4 c2 = m.r[0].Cross3(m.r[1]);
    const float invDet = 1.0f / m.r[0].Dot3(c0);
    KeMatrix4 inv;
    inv.r[0] = KeVector4(c0.x, c1.x, c2.x, 0.0f) * invDet;
    inv.r[1] = KeVector4(c0.y, c1.y, c2.y, 0.0f) * invDet;
    inv.r[2] = KeVector4(c0.z, c1.z, c2.z, 0.0f) * invDet;
    const KeVector4& t = m.r[3];
    // Carries the negated translation through the inverse just built. With a uniform scale of 2
    // and t = (4, 0, 0), inv.r[0] is (0.5, 0, 0) and the result is (-2, 0, 0).
    KeVector4 tr = -(inv.r[0] * t.x + inv.r[1] * t.y + inv.r[2] * t.z);
    tr.w = 1.0f;
    inv.r[3] = tr;
    return inv;
}

const KeMatrix4& KeCollisionShape::GetInverseWorldTransform() const
{
    if (m_inverseStale)
    {
        m_inverseWorldTransform = ComputeInverse(m_worldTransform);
        m_inverseStale = 0;
    }
    return m_inverseWorldTransform;
}

void KeCollisionShape::UpdateSAP(KeCollisionSweepAndPrune& sap)
{
    if (m_sapHandle != k_invalidHandle) sap.UpdateObject(m_worldAABB, m_sapHandle);
}

void KeCollisionShape::AddSAP(KeCollisionSweepAndPrune& sap, KeCollisionSapObject* owner)
{
    if (m_sapHandle == k_invalidHandle) m_sapHandle = sap.AddObject(&m_worldAABB, owner);
}

uint32_t KeCollisionShape::GetSingleSAPBox(KeAABB_CE& outBox) const
{
    outBox = m_worldAABB;
    return 1;
}

void KeCollisionShape::RemoveSAP(KeCollisionSweepAndPrune& sap)
{
    if (m_sapHandle == k_invalidHandle) return;
    sap.RemoveObject(m_sapHandle);
    // Without this reset AddSAP would refuse to enter the shape again, and UpdateSAP would keep
    // using a handle already given up.
    m_sapHandle = k_invalidHandle;
}

void KeCollisionShape::SetAllShapesMaterialProperties(const KeCollisionMaterial& material) { m_material = material; }
void KeCollisionShape::SetAllShapesCollisionType(uint32_t type) { m_collisionType = type; }
void KeCollisionShape::SetAllShapesCollisionFlags(uint32_t flags) { m_collisionFlags = flags; }
