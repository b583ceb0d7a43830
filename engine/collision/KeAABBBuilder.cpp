#include "engine/collision/KeAABBBuilder.h"

#include "engine/collision/KeQSort.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>

namespace
{
int Compare(float a, float b)
{
    if (a < b) return -1;
    if (a > b) return 1;
    return 0;
}

KeVector4 Centroid(const KeAABBBuilderTriangleIndices& t, const KeVector4* v)
{
    return (v[t.m_v[0]] + v[t.m_v[1]] + v[t.m_v[2]]) * 0.33333334f;
}
}

int AABBSortData::SortX(const void* a, const void* b)
{
    return Compare(static_cast<const AABBSortData*>(a)->m_centroid[0], static_cast<const AABBSortData*>(b)->m_centroid[0]);
}
int AABBSortData::SortY(const void* a, const void* b)
{
    return Compare(static_cast<const AABBSortData*>(a)->m_centroid[1], static_cast<const AABBSortData*>(b)->m_centroid[1]);
}
int AABBSortData::SortZ(const void* a, const void* b)
{
    return Compare(static_cast<const AABBSortData*>(a)->m_centroid[2], static_cast<const AABBSortData*>(b)->m_centroid[2]);
}

namespace
{
// The engine sort on one centroid axis, ordered as SortX, SortY and SortZ order it.
void SortOnAxis(AABBSortData* records, uint32_t n, uint32_t axis)
{
    if (axis == 0)
        KeQSortTyped(records, n, [](const AABBSortData& a, const AABBSortData& b) {
            return Compare(a.m_centroid[0], b.m_centroid[0]);
        });
    else if (axis == 1)
        KeQSortTyped(records, n, [](const AABBSortData& a, const AABBSortData& b) {
            return Compare(a.m_centroid[1], b.m_centroid[1]);
        });
    else
        KeQSortTyped(records, n, [](const AABBSortData& a, const AABBSortData& b) {
            return Compare(a.m_centroid[2], b.m_centroid[2]);
        });
}

// The split axis: the largest centroid spread, ties going to z and then y.
uint32_t ChooseAxis(float sx, float sy, float sz)
{
    if (sx > sy && sx > sz) return 0;
    return sy <= sz ? 2u : 1u;
}

// The centroids' spread per axis, maximum minus minimum: exactly what the
// last minus the first of each axis's sorted copy gives, without sorting the
// two axes the split does not take. False when a centroid is not finite, as
// a sorted copy's ends then depend on the sort itself.
bool Spreads(uint32_t n, const AABBSortData* records, float (&outSpread)[3])
{
    float lo[3], hi[3];
    for (uint32_t a = 0; a < 3; ++a) lo[a] = hi[a] = records[0].m_centroid[a];
    for (uint32_t i = 0; i < n; ++i)
    {
        for (uint32_t a = 0; a < 3; ++a)
        {
            const float c = records[i].m_centroid[a];
            if (!std::isfinite(c)) return false;
            lo[a] = c < lo[a] ? c : lo[a];
            hi[a] = c > hi[a] ? c : hi[a];
        }
    }
    for (uint32_t a = 0; a < 3; ++a) outSpread[a] = hi[a] - lo[a];
    return true;
}

// Spreads for records known to be finite, all three axes in one lane each:
// minps and maxps pick exactly as the comparisons above do (the new centroid
// only when strictly beyond), so the spreads are the same bits. The fourth
// lane holds the index and is never read.
void FiniteSpreads(uint32_t n, const AABBSortData* records, float (&outSpread)[3])
{
    __m128 lo = _mm_loadu_ps(records[0].m_centroid);
    __m128 hi = lo;
    for (uint32_t i = 1; i < n; ++i)
    {
        const __m128 c = _mm_loadu_ps(records[i].m_centroid);
        lo = _mm_min_ps(c, lo);
        hi = _mm_max_ps(c, hi);
    }
    alignas(16) float spread[4];
    _mm_store_ps(spread, _mm_sub_ps(hi, lo));
    for (uint32_t a = 0; a < 3; ++a) outSpread[a] = spread[a];
}

// True when the keys already rise strictly along the axis. A sort can leave
// such records only where they are, so skipping it changes nothing; equal
// keys always go through the sort, as only it decides their order.
bool StrictlyAscending(const AABBSortData* records, uint32_t n, uint32_t axis)
{
    for (uint32_t i = 1; i < n; ++i)
        if (!(records[i - 1].m_centroid[axis] < records[i].m_centroid[axis])) return false;
    return true;
}
}

uint32_t KeAABBBuilder::Build(uint32_t count, const KeAABBBuilderTriangleIndices* triangles, const KeVector4* vertices)
{
    m_nodeCount = 0;
    m_nodes.clear();
    if (count < 2)
    {
        m_nodes.resize(1);
        m_nodes[0].m_triangle = count == 1 ? 0 : -1;
        m_nodeCount = 1;
        return 1;
    }
    m_nodes.resize(2 * (size_t)count);
    std::vector<AABBSortData> records(count);
    bool finite = true;
    for (uint32_t i = 0; i < count; ++i)
    {
        const KeVector4 c = Centroid(triangles[i], vertices);
        records[i] = AABBSortData{{c.x, c.y, c.z}, i};
        finite = finite && std::isfinite(c.x) && std::isfinite(c.y) && std::isfinite(c.z);
    }
    m_allFinite = finite;
    BuildTree(count, records.data(), TakeNode());
    return 1;
}

void KeAABBBuilder::BuildTree(uint32_t n, AABBSortData* records, uint32_t node)
{
    // Each part is sorted where it lies: the halves a split hands on are
    // disjoint and the parent never reads its records again, so no copy is
    // needed and the sorts see exactly the sequences copies would hold.
    float spread[3];
    if (m_allFinite)
    {
        FiniteSpreads(n, records, spread);
        const uint32_t axis = ChooseAxis(spread[0], spread[1], spread[2]);
        if (!StrictlyAscending(records, n, axis)) SortOnAxis(records, n, axis);
        Split(n, records, node);
        return;
    }
    if (Spreads(n, records, spread))
    {
        SortOnAxis(records, n, ChooseAxis(spread[0], spread[1], spread[2]));
        Split(n, records, node);
        return;
    }
    // A centroid that is not finite: the spreads are taken from each axis's
    // sorted copy, as ordering them decides what the ends hold.
    std::vector<AABBSortData> ys(records, records + n), zs(records, records + n);
    SortOnAxis(records, n, 0);
    SortOnAxis(ys.data(), n, 1);
    SortOnAxis(zs.data(), n, 2);
    const uint32_t axis = ChooseAxis(records[n - 1].m_centroid[0] - records[0].m_centroid[0],
                                     ys[n - 1].m_centroid[1] - ys[0].m_centroid[1],
                                     zs[n - 1].m_centroid[2] - zs[0].m_centroid[2]);
    if (axis == 1) std::copy(ys.begin(), ys.end(), records);
    if (axis == 2) std::copy(zs.begin(), zs.end(), records);
    Split(n, records, node);
}

void KeAABBBuilder::Split(uint32_t n, AABBSortData* chosen, uint32_t node)
{
    m_nodes[node].m_triangle = -1;
    const uint32_t leftCount = n / 2;
    const uint32_t rightCount = n - leftCount;

    const uint32_t left = TakeNode();
    m_nodes[node].m_left = (int32_t)left;
    if (n < 4) m_nodes[left].m_triangle = (int32_t)chosen[0].m_index;
    else BuildTree(leftCount, chosen, left);

    const uint32_t right = TakeNode();
    m_nodes[node].m_right = (int32_t)right;
    if (rightCount == 1) m_nodes[right].m_triangle = (int32_t)chosen[leftCount].m_index;
    else BuildTree(rightCount, chosen + leftCount, right);
}

void KeAABBBuilder::CalcBoundingBox(const KeAABBBuilderTriangleIndices* triangles, const KeVector4* vertices)
{
    m_treeDepth = 0;
    if (m_nodeCount == 0) return;
    // Every child is taken after its parent, so walking the nodes backwards
    // meets both children of a node before the node itself; each box is made
    // from the left child's, the right child's and the triangle's corners in
    // that order, as a walk down the tree would, and minps/maxps pick as
    // KeMin4/KeMax4 do (the first operand only when strictly beyond), so the
    // boxes are the same bits. Heights ride along: the tree's depth is the
    // root's.
    std::vector<uint32_t> height(m_nodeCount, 1);
    for (uint32_t index = m_nodeCount; index-- > 0;)
    {
        KeAABBBuilderLeafNode& node = m_nodes[index];
        __m128 lo = _mm_load_ps(&node.m_min.x);
        __m128 hi = _mm_load_ps(&node.m_max.x);
        if (node.m_left >= 0)
        {
            const KeAABBBuilderLeafNode& left = m_nodes[node.m_left];
            lo = _mm_min_ps(lo, _mm_load_ps(&left.m_min.x));
            hi = _mm_max_ps(hi, _mm_load_ps(&left.m_max.x));
            height[index] = height[node.m_left] + 1;
        }
        if (node.m_right >= 0)
        {
            const KeAABBBuilderLeafNode& right = m_nodes[node.m_right];
            lo = _mm_min_ps(lo, _mm_load_ps(&right.m_min.x));
            hi = _mm_max_ps(hi, _mm_load_ps(&right.m_max.x));
            if (height[node.m_right] + 1 > height[index]) height[index] = height[node.m_right] + 1;
        }
        if (node.m_triangle >= 0)
        {
            const KeAABBBuilderTriangleIndices& t = triangles[node.m_triangle];
            for (int i = 0; i < 3; ++i)
            {
                const __m128 corner = _mm_load_ps(&vertices[t.m_v[i]].x);
                lo = _mm_min_ps(lo, corner);
                hi = _mm_max_ps(hi, corner);
            }
        }
        _mm_store_ps(&node.m_min.x, lo);
        _mm_store_ps(&node.m_max.x, hi);
    }
    m_treeDepth = height[0];
}
