/*
 * Combines several child shapes into one body by giving each child its own transform relative to
 * the group. AddShape grows a common local box from the children's boxes, and that box feeds both
 * the group's world box and its inertia. A move goes to the children through UpdateWorldTransform,
 * which has to precede UpdateSAP because the broad phase receives the children's boxes, not the
 * group's.
 */
#include "engine/collision/KeCollisionShapeGroup.h"

#include <cmath>

#include "engine/collision/KeCollisionSweepAndPrune.h"

KeCollisionShapeGroup::~KeCollisionShapeGroup()
{
    // The entries own their children, so adding the same pointer twice would delete it twice.
    for (KeCollisionShapeGroupEntry& e : m_children) delete e.m_pChild;
}

KeCollisionShapeGroup* KeCollisionShapeGroup::Create(uint32_t expectedChildren)
{
    KeCollisionShapeGroup* g = new KeCollisionShapeGroup();
    if (!g) return nullptr;
    g->m_children.reserve(expectedChildren);
    return g;
}

void KeCollisionShapeGroup::AddShape(const KeMatrix4& localTransform, KeCollisionShape* child)
{
    if (!child) return;
    KeCollisionShapeGroupEntry e;
    e.m_localTransform = localTransform;
    e.m_localTransform.r[3].w = 1.0f;
    e.m_pChild = child;
    // Passing the local transform makes the child's world box temporarily hold its bounds in group
    // space.
    child->UpdateAABB(e.m_localTransform);
    const KeAABB_CE& b = child->GetWorldAABB();
    const KeVector4 mn = b.centre - b.extents, mx = b.centre + b.extents;
    // The first child seeds the bounds, so their initial values never enter the union. Children
    // spanning x -1..1 and 2..4 give centre 1.5 and extent 2.5.
    if (m_children.empty()) { m_localMin = mn; m_localMax = mx; }
    else { m_localMin = KeMin4(m_localMin, mn); m_localMax = KeMax4(m_localMax, mx); }
    m_localCentre = (m_localMin + m_localMax) * 0.5f;
    m_localExtents = (m_localMax - m_localMin) * 0.5f;
    m_children.push_back(e);
}

void KeCollisionShapeGroup::UpdateWorldTransform(const KeMatrix4& m)
{
    // Local comes first in the product: child space to group space, then to world.
    for (KeCollisionShapeGroupEntry& e : m_children) e.m_pChild->UpdateWorldTransform(e.m_localTransform * m);
    KeCollisionShape::UpdateWorldTransform(m);
}

void KeCollisionShapeGroup::UpdateAABB(const KeMatrix4& m)
{
    const KeVector4& c = m_localCentre;
    const KeVector4& e = m_localExtents;
    m_worldAABB.centre = m.r[0] * c.x + m.r[1] * c.y + m.r[2] * c.z + m.r[3];
    KeVector4 ee;
    // Absolute matrix entries keep the box enclosing under rotation: a quarter turn about z takes
    // extents (1, 2, 3) to (2, 1, 3).
    for (int j = 0; j < 3; ++j)
        ee[j] = e.x * std::fabs(m.r[0][j]) + e.y * std::fabs(m.r[1][j]) + e.z * std::fabs(m.r[2][j]);
    m_worldAABB.extents = ee;
}

void KeCollisionShapeGroup::GetLocalInertia(float mass, KeVector4& outInertia, const KeVector4& scale) const
{
    if (m_children.size() == 1)
    {
        m_children[0].m_pChild->GetLocalInertia(mass, outInertia, scale);
        return;
    }
    // Full side lengths; with mass 12, unit scale and sides 2, 4, 6 the result is (52, 40, 20).
    const KeVector4 s = m_localExtents * 2.0f;
    const KeVector4 q = scale.Mul(s.Mul(s));
    const float k = mass / 12.0f;
    outInertia = KeVector4(k * (q.y + q.z), k * (q.x + q.z), k * (q.x + q.y), 0.0f);
}

void KeCollisionShapeGroup::AddSAP(KeCollisionSweepAndPrune& sap, KeCollisionSapObject* owner)
{
    // Registered children are skipped, so a repeated call adds only newcomers.
    for (KeCollisionShapeGroupEntry& e : m_children)
        if (e.m_handle == k_invalidHandle) e.m_handle = sap.AddObject(&e.m_pChild->GetWorldAABB(), owner);
}

void KeCollisionShapeGroup::UpdateSAP(KeCollisionSweepAndPrune& sap)
{
    for (KeCollisionShapeGroupEntry& e : m_children)
        if (e.m_handle != k_invalidHandle) sap.UpdateObject(e.m_pChild->GetWorldAABB(), e.m_handle);
}

void KeCollisionShapeGroup::RemoveSAP(KeCollisionSweepAndPrune& sap)
{
    for (KeCollisionShapeGroupEntry& e : m_children)
    {
        if (e.m_handle == k_invalidHandle) continue;
        sap.RemoveObject(e.m_handle);
        // Clearing the handle lets a later AddSAP register the child again.
        e.m_handle = k_invalidHandle;
    }
}

void KeCollisionShapeGroup::SetAllShapesMaterialProperties(const KeCollisionMaterial& material)
{
    KeCollisionShape::SetAllShapesMaterialProperties(material);
    // The call is virtual, so nested groups pass the value down in turn.
    for (KeCollisionShapeGroupEntry& e : m_children) e.m_pChild->SetAllShapesMaterialProperties(material);
}

void KeCollisionShapeGroup::SetAllShapesCollisionType(uint32_t type)
{
    KeCollisionShape::SetAllShapesCollisionType(type);
    for (KeCollisionShapeGroupEntry& e : m_children) e.m_pChild->SetAllShapesCollisionType(type);
}

void KeCollisionShapeGroup::SetAllShapesCollisionFlags(uint32_t flags)
{
    KeCollisionShape::SetAllShapesCollisionFlags(flags);
    for (KeCollisionShapeGroupEntry& e : m_children) e.m_pChild->SetAllShapesCollisionFlags(flags);
}
