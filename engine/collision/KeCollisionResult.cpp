#include "engine/collision/KeCollisionResult.h"

#include <algorithm>
#include <cmath>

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
    m_triangleResult = 0;
}

KeCollisionPoint* KeCollisionResult::GetInsertPoint(const KeVector4& localPointOnA, float depth, uint32_t& outIsNew)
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
    outIsNew = 1;
    if (m_count >= k_maxPoints)
    {
        const uint32_t replaced = ChooseReplacedPoint(localPointOnA, depth);
        if (replaced == 0xFFFFFFFFu)
        {
            outIsNew = 0;
            return nullptr;
        }
        return &m_points[replaced];
    }
    return &m_points[m_count++];
}

namespace
{
// The differences p[j] − p[k] (j < k) of five points, each made once: the
// candidate sets of ChooseReplacedPoint share them, and a difference is the
// same bits wherever it is taken.
struct PointDifferences
{
    // Where p[j] − p[k] lies in d, for j < k.
    static constexpr uint32_t k_slot[5][5] = {
        {0, 0, 1, 2, 3}, {0, 0, 4, 5, 6}, {0, 0, 0, 7, 8}, {0, 0, 0, 0, 9}, {0, 0, 0, 0, 0}};
    KeVector4 d[10];

    explicit PointDifferences(const KeVector4 (&p)[5])
    {
        for (uint32_t j = 0; j < 5; ++j)
            for (uint32_t k = j + 1; k < 5; ++k) d[k_slot[j][k]] = p[j] - p[k];
    }
    const KeVector4& Between(uint32_t j, uint32_t k) const { return d[k_slot[j][k]]; }

    // Twice the area of the quadrilateral spanned by the points i0 < i1 < i2
    // < i3, whatever their order: the largest cross product of the three
    // ways to pair them into two segments, which for a convex quadrilateral
    // is the product of its diagonals.
    float SpannedArea(uint32_t i0, uint32_t i1, uint32_t i2, uint32_t i3) const
    {
        const float a = Between(i0, i1).Cross3(Between(i2, i3)).LengthSquared3();
        const float b = Between(i0, i2).Cross3(Between(i1, i3)).LengthSquared3();
        const float c = Between(i0, i3).Cross3(Between(i1, i2)).LengthSquared3();
        return std::sqrt(std::max(a, std::max(b, c)));
    }
};
}

uint32_t KeCollisionResult::ChooseReplacedPoint(const KeVector4& localPointOnA, float depth) const
{
    // Five candidates (the four points and the new one, index 4) of which
    // four stay: the deepest always, since it carries the most weight, and
    // of the rest the set that spans the largest area, which holds a resting
    // face against tipping with the fewest points.
    static_assert(k_maxPoints == 4, "the candidate sets below are of four points out of five");
    KeVector4 p[k_maxPoints + 1];
    float deepest = depth;
    uint32_t deepestIndex = k_maxPoints;
    for (uint32_t i = 0; i < k_maxPoints; ++i)
    {
        p[i] = m_points[i].m_localPointA.Xyz0();
        if (m_points[i].m_depth > deepest)
        {
            deepest = m_points[i].m_depth;
            deepestIndex = i;
        }
    }
    p[k_maxPoints] = localPointOnA.Xyz0();
    const PointDifferences differences(p);

    // Dropping the new point keeps the present points and their stored
    // impulses, so it only wins when it adds no area; it cannot be dropped
    // when it is the deepest.
    float bestArea = deepestIndex == k_maxPoints ? -1.0f : differences.SpannedArea(0, 1, 2, 3);
    uint32_t dropped = k_maxPoints;
    for (uint32_t i = 0; i < k_maxPoints; ++i)
    {
        if (i == deepestIndex) continue;
        // The points kept when point i is dropped, in their order.
        float area;
        switch (i)
        {
        case 0: area = differences.SpannedArea(1, 2, 3, 4); break;
        case 1: area = differences.SpannedArea(0, 2, 3, 4); break;
        case 2: area = differences.SpannedArea(0, 1, 3, 4); break;
        default: area = differences.SpannedArea(0, 1, 2, 4); break;
        }
        if (area > bestArea)
        {
            bestArea = area;
            dropped = i;
        }
    }
    return dropped == k_maxPoints ? 0xFFFFFFFFu : dropped;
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
    KeCollisionPoint* point = GetInsertPoint(contact.m_pointOnA, contact.m_distance, isNew);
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
