#include "engine/collision/KeCollisionResult.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/collision/KeCollisionFrameLanes.h"
#include "engine/collision/KeCollisionGlobals.h"
#include "engine/collision/KeCollisionListener.h"
#include "engine/collision/KeCollisionObject.h"
#include "engine/collision/KeCollisionPointContact.h"

namespace
{
KeVector4 ToCentreFrame(const KeMatrix4& centre, const KeVector4& p)
{
    const KeVector4 d = p - centre.r[3];
#if defined(__SSE2__)
    // The three rows' Dot3 with d, their products turned so that the sums
    // run lane by lane in Dot3's order; the fourth lane sums zeros to 0.
    const __m128 dv = _mm_load_ps(&d.x);
    __m128 p0 = _mm_mul_ps(_mm_load_ps(&centre.r[0].x), dv);
    __m128 p1 = _mm_mul_ps(_mm_load_ps(&centre.r[1].x), dv);
    __m128 p2 = _mm_mul_ps(_mm_load_ps(&centre.r[2].x), dv);
    __m128 p3 = _mm_setzero_ps();
    _MM_TRANSPOSE4_PS(p0, p1, p2, p3);
    KeVector4 local;
    _mm_store_ps(&local.x, _mm_add_ps(_mm_add_ps(p0, p1), p2));
    return local;
#else
    return KeVector4(centre.r[0].Dot3(d), centre.r[1].Dot3(d), centre.r[2].Dot3(d), 0.0f);
#endif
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
        const float d2 = KeCollisionFrameLanes::DistanceSquared(m_points[i].m_localPointA, localPointOnA);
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
#if defined(__SSE2__)
    // The areas kept when point i is dropped, i = 0..3 a lane, as
    // SpannedArea makes them: the kept points are (1,2,3,4), (0,2,3,4),
    // (0,1,3,4) and (0,1,2,4), so i0, i1 and i2 differ by lane and i3 is
    // the new point. Each lane takes the same differences, products, sums,
    // maxima (maxps picks as std::max does) and root as the scalar form.
    alignas(16) float dropArea[4];
    {
        const __m128 px = _mm_setr_ps(p[0].x, p[1].x, p[2].x, p[3].x);
        const __m128 py = _mm_setr_ps(p[0].y, p[1].y, p[2].y, p[3].y);
        const __m128 pz = _mm_setr_ps(p[0].z, p[1].z, p[2].z, p[3].z);
        // Lane m: i0 of (1,0,0,0), i1 of (2,2,1,1), i2 of (3,3,3,2).
        const __m128 x0 = _mm_shuffle_ps(px, px, _MM_SHUFFLE(0, 0, 0, 1));
        const __m128 y0 = _mm_shuffle_ps(py, py, _MM_SHUFFLE(0, 0, 0, 1));
        const __m128 z0 = _mm_shuffle_ps(pz, pz, _MM_SHUFFLE(0, 0, 0, 1));
        const __m128 x1 = _mm_shuffle_ps(px, px, _MM_SHUFFLE(1, 1, 2, 2));
        const __m128 y1 = _mm_shuffle_ps(py, py, _MM_SHUFFLE(1, 1, 2, 2));
        const __m128 z1 = _mm_shuffle_ps(pz, pz, _MM_SHUFFLE(1, 1, 2, 2));
        const __m128 x2 = _mm_shuffle_ps(px, px, _MM_SHUFFLE(2, 3, 3, 3));
        const __m128 y2 = _mm_shuffle_ps(py, py, _MM_SHUFFLE(2, 3, 3, 3));
        const __m128 z2 = _mm_shuffle_ps(pz, pz, _MM_SHUFFLE(2, 3, 3, 3));
        const __m128 x4 = _mm_set1_ps(p[4].x), y4 = _mm_set1_ps(p[4].y), z4 = _mm_set1_ps(p[4].z);
        // (a × b)·(a × b), as Cross3 then LengthSquared3.
        auto crossSquared = [](__m128 ax, __m128 ay, __m128 az, __m128 bx, __m128 by, __m128 bz) {
            const __m128 x = _mm_sub_ps(_mm_mul_ps(ay, bz), _mm_mul_ps(az, by));
            const __m128 y = _mm_sub_ps(_mm_mul_ps(az, bx), _mm_mul_ps(ax, bz));
            const __m128 z = _mm_sub_ps(_mm_mul_ps(ax, by), _mm_mul_ps(ay, bx));
            return _mm_add_ps(_mm_add_ps(_mm_mul_ps(x, x), _mm_mul_ps(y, y)), _mm_mul_ps(z, z));
        };
        const __m128 a = crossSquared(_mm_sub_ps(x0, x1), _mm_sub_ps(y0, y1), _mm_sub_ps(z0, z1), _mm_sub_ps(x2, x4),
                                      _mm_sub_ps(y2, y4), _mm_sub_ps(z2, z4));
        const __m128 b = crossSquared(_mm_sub_ps(x0, x2), _mm_sub_ps(y0, y2), _mm_sub_ps(z0, z2), _mm_sub_ps(x1, x4),
                                      _mm_sub_ps(y1, y4), _mm_sub_ps(z1, z4));
        const __m128 c = crossSquared(_mm_sub_ps(x0, x4), _mm_sub_ps(y0, y4), _mm_sub_ps(z0, z4), _mm_sub_ps(x1, x2),
                                      _mm_sub_ps(y1, y2), _mm_sub_ps(z1, z2));
        _mm_store_ps(dropArea, _mm_sqrt_ps(_mm_max_ps(_mm_max_ps(c, b), a)));
    }
    // Dropping the new point keeps the present points and their stored
    // impulses, so it only wins when it adds no area; it cannot be dropped
    // when it is the deepest.
    float bestArea = -1.0f;
    if (deepestIndex != k_maxPoints)
    {
        const KeVector4 d01 = p[0] - p[1], d23 = p[2] - p[3], d02 = p[0] - p[2], d13 = p[1] - p[3],
                        d03 = p[0] - p[3], d12 = p[1] - p[2];
        const float a = d01.Cross3(d23).LengthSquared3();
        const float b = d02.Cross3(d13).LengthSquared3();
        const float c = d03.Cross3(d12).LengthSquared3();
        bestArea = std::sqrt(std::max(a, std::max(b, c)));
    }
    uint32_t dropped = k_maxPoints;
    for (uint32_t i = 0; i < k_maxPoints; ++i)
    {
        if (i == deepestIndex) continue;
        if (dropArea[i] > bestArea)
        {
            bestArea = dropArea[i];
            dropped = i;
        }
    }
#else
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
#endif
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
        const KeVector4 projected = KeCollisionFrameLanes::SubScaled(p.m_worldPointB, p.m_normal, distance);
        const float drift2 = KeCollisionFrameLanes::DistanceSquared(p.m_worldPointA, projected);
        if (distance > merge || distance < -merge || drift2 > merge * merge) RemovePoint(i);
        else ++i;
    }
}
