/*
 * Derives a box's world bounds, inertia, corners and broad-phase entry from its half extents.
 * UpdateAABB writes the exact world box, and AddSAP, UpdateSAP and GetSingleSAPBox each take a
 * grown copy of it, so the bounds must be refreshed before any of them. Sharing one helper keeps
 * the reported box equal to the one that is entered.
 */
#include "engine/collision/KeCollisionShapeBox.h"

#include <cmath>

#include "engine/collision/KeCollisionFaceContact.h"
#include "engine/collision/KeCollisionSweepAndPrune.h"

KeCollisionShapeBox::KeCollisionShapeBox()
    : KeCollisionShapeConvex(TYPE_BOX), m_halfExtents(1, 1, 1, 0), m_localMin(-1, -1, -1, 0), m_localMax(1, 1, 1, 0)
{
}

KeCollisionShapeBox* KeCollisionShapeBox::Create(const KeVector4& halfExtents)
{
    KeCollisionShapeBox* box = new KeCollisionShapeBox();
    if (!box) return nullptr;
    box->m_halfExtents = halfExtents;
    box->m_localMin = -halfExtents;
    box->m_localMax = halfExtents;
    return box;
}

void KeCollisionShapeBox::UpdateAABB(const KeMatrix4& m)
{
    m_worldAABB.centre = m.r[3];
    KeVector4 e;
    // Sums the reach of the three scaled box axes along each world axis; absolute values keep
    // opposite signs from cancelling. Half extents (2, 1, 1) turned 90 degrees about z give (1, 2,
    // 1).
    for (int j = 0; j < 3; ++j)
        e[j] = std::fabs(m.r[0][j]) * m_halfExtents.x + std::fabs(m.r[1][j]) * m_halfExtents.y +
               std::fabs(m.r[2][j]) * m_halfExtents.z;
    e.w = 0.0f;
    m_worldAABB.extents = e;
}

void KeCollisionShapeBox::GetLocalInertia(float mass, KeVector4& outInertia, const KeVector4& s) const
{
    const float hx = m_halfExtents.x > 0.25f ? m_halfExtents.x : 0.25f;
    const float hy = m_halfExtents.y > 0.25f ? m_halfExtents.y : 0.25f;
    const float hz = m_halfExtents.z > 0.25f ? m_halfExtents.z : 0.25f;
    // The floor applies before the scale, so a scale below 1 can still bring a side under 0.5. For
    // mass 12, half extents (1, 1, 0.1) and unit scale, dz is 0.5 and the x inertia 4.25 instead
    // of 4.04.
    const float dx = 2.0f * hx * s.x, dy = 2.0f * hy * s.y, dz = 2.0f * hz * s.z;
    const float k = mass / 12.0f;
    outInertia = KeVector4(k * (dy * dy + dz * dz), k * (dx * dx + dz * dz), k * (dx * dx + dy * dy), 0.0f);
}

// Bits 0, 1 and 2 of the index select the negative side of x, y and z, so index 0 is the
// all-positive corner and index 5 is (-x, +y, -z).
void KeCollisionShapeBox::GetLocalVertex(uint32_t i, KeVector4& out) const
{
    out = KeVector4((i & 1) ? -m_halfExtents.x : m_halfExtents.x, (i & 2) ? -m_halfExtents.y : m_halfExtents.y,
                    (i & 4) ? -m_halfExtents.z : m_halfExtents.z, 0.0f);
}

void KeCollisionShapeBox::GetLocalSupporVert(const KeVector4& d, KeVector4& out) const
{
    out = SupportCorner(m_halfExtents, d);
}

KeAABB_CE KeCollisionShapeBox::GetBroadPhaseBox() const
{
    KeAABB_CE box = m_worldAABB;
    const float grow = KeCollisionFaceContact::k_touchDistance;
    box.extents += KeVector4(grow, grow, grow, 0.0f);
    return box;
}

void KeCollisionShapeBox::UpdateSAP(KeCollisionSweepAndPrune& sap)
{
    if (m_sapHandle == k_invalidHandle) return;
    const KeAABB_CE box = GetBroadPhaseBox();
    sap.UpdateObject(box, m_sapHandle);
}

uint32_t KeCollisionShapeBox::GetSingleSAPBox(KeAABB_CE& outBox) const
{
    outBox = GetBroadPhaseBox();
    return 1;
}

void KeCollisionShapeBox::AddSAP(KeCollisionSweepAndPrune& sap, KeCollisionSapObject* owner)
{
    if (m_sapHandle != k_invalidHandle) return;
    const KeAABB_CE box = GetBroadPhaseBox();
    m_sapHandle = sap.AddObject(&box, owner);
}
