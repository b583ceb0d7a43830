#include "engine/collision/KeCollisionResult.h"

#include "engine/collision/KeCollisionGlobals.h"
#include "engine/collision/KeCollisionListener.h"
#include "engine/collision/KeCollisionObject.h"
#include "engine/collision/KeCollisionPointContact.h"

namespace
{
KeVector4 ToCentreFrame(const KeMatrix4& centre, const KeVector4& p)
{
    const KeVector4 d = p - centre.r[3];
    return KeVector4(centre.r[0].Dot3(d), centre.r[1].Dot3(d), centre.r[2].Dot3(d), 0.0f);
}
}

void KeCollisionResult::Clear()
{
    for (KeCollisionPoint& p : m_points) p.ResetMaterials();
    m_count = 0;
    if (m_points.size() < 4) m_points.resize(4);
}

KeCollisionPoint* KeCollisionResult::GetInsertPoint(const KeVector4& localPointOnA, float, uint32_t& outIsNew)
{
    const float merge = g_CollisionGlobals.m_mergeDistance;
    float best = merge * merge;
    uint32_t bestIndex = 0xFFFFFFFFu;
    for (uint32_t i = 0; i < m_count; ++i)
    {
        const float d2 = (m_points[i].m_localPointA - localPointOnA).LengthSquared3();
        if (d2 < best)
        {
            best = d2;
            bestIndex = i;
        }
    }
    if (bestIndex != 0xFFFFFFFFu)
    {
        outIsNew = 0;
        return &m_points[bestIndex];
    }
    if (m_count >= m_points.size()) m_points.resize(m_points.empty() ? 16 : m_points.size() * 2);
    outIsNew = 1;
    return &m_points[m_count++];
}

KeCollisionPoint* KeCollisionResult::AddNewPoint(KeCollisionObject* objectOfPointB, KeCollisionPointContact& contact)
{
    if (!m_pObjectA || !m_pObjectB) return nullptr;
    if (m_pObjectA == objectOfPointB)
    {
        const KeVector4 t = contact.m_pointOnA;
        contact.m_pointOnA = contact.m_pointOnB;
        contact.m_pointOnB = t;
        contact.m_normal = -contact.m_normal;
    }
    contact.m_pointOnA = ToCentreFrame(m_pObjectA->GetCentreTransform(), contact.m_pointOnA);
    contact.m_pointOnB = ToCentreFrame(m_pObjectB->GetCentreTransform(), contact.m_pointOnB);
    uint32_t isNew = 0;
    KeCollisionPoint* point = GetInsertPoint(contact.m_pointOnA, 0.0f, isNew);
    if (!point) return nullptr;
    point->AddNewPoint(m_pObjectA, m_pObjectB, contact, isNew);
    if (KeCollisionListener* l = m_pObjectA->GetCollisionListener()) l->OnAddPoint(point);
    // A's listener may have taken an object out of the world, which clears this result's objects.
    if (m_pObjectB)
        if (KeCollisionListener* l = m_pObjectB->GetCollisionListener()) l->OnAddPoint(point);
    return point;
}

void KeCollisionResult::RemovePoint(uint32_t index)
{
    if (index >= m_count) return;
    const uint32_t last = m_count - 1;
    if (index != last) std::swap(m_points[index], m_points[last]);
    m_points[last].ResetMaterials();
    --m_count;
}

void KeCollisionResult::RefreshPoints()
{
    if (!m_pObjectA || !m_pObjectB) { Clear(); return; }
    if (!m_pObjectA->IsEnabled() || !m_pObjectB->IsEnabled() || (m_pObjectA->IsFixed() && m_pObjectB->IsFixed()))
    {
        while (m_count > 0) RemovePoint(m_count - 1);
        return;
    }
    const float merge = g_CollisionGlobals.m_mergeDistance;
    uint32_t i = 0;
    while (i < m_count)
    {
        KeCollisionPoint& p = m_points[i];
        if (!(p.m_age > 0.0f))
        {
            ++i;
            continue;
        }
        p.UpdatePoint(0);
        const float distance = p.m_depth;
        const KeVector4 projected = p.m_worldPointB - p.m_normal * distance;
        const float drift2 = (p.m_worldPointA - projected).LengthSquared3();
        if (distance > merge || distance < -merge || drift2 > merge * merge) RemovePoint(i);
        else ++i;
    }
}
