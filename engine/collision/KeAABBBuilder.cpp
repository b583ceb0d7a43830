#include "engine/collision/KeAABBBuilder.h"

#include "engine/collision/KeQSort.h"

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
    return Compare(static_cast<const AABBSortData*>(a)->m_centroid.x, static_cast<const AABBSortData*>(b)->m_centroid.x);
}
int AABBSortData::SortY(const void* a, const void* b)
{
    return Compare(static_cast<const AABBSortData*>(a)->m_centroid.y, static_cast<const AABBSortData*>(b)->m_centroid.y);
}
int AABBSortData::SortZ(const void* a, const void* b)
{
    return Compare(static_cast<const AABBSortData*>(a)->m_centroid.z, static_cast<const AABBSortData*>(b)->m_centroid.z);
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
    std::vector<AABBSortData> xs(count), ys, zs;
    for (uint32_t i = 0; i < count; ++i) xs[i] = AABBSortData{Centroid(triangles[i], vertices), i};
    ys = xs;
    zs = xs;
    _ke_qsort(xs.data(), count, sizeof(AABBSortData), AABBSortData::SortX);
    _ke_qsort(ys.data(), count, sizeof(AABBSortData), AABBSortData::SortY);
    _ke_qsort(zs.data(), count, sizeof(AABBSortData), AABBSortData::SortZ);
    Split(count, xs.data(), ys.data(), zs.data(), TakeNode());
    return 1;
}

void KeAABBBuilder::BuildTree(uint32_t n, const AABBSortData* records, uint32_t node)
{
    // Scratch copies on the heap: their size follows the data, not a constant.
    std::vector<AABBSortData> xs(records, records + n), ys(records, records + n), zs(records, records + n);
    _ke_qsort(xs.data(), n, sizeof(AABBSortData), AABBSortData::SortX);
    _ke_qsort(ys.data(), n, sizeof(AABBSortData), AABBSortData::SortY);
    _ke_qsort(zs.data(), n, sizeof(AABBSortData), AABBSortData::SortZ);
    Split(n, xs.data(), ys.data(), zs.data(), node);
}

void KeAABBBuilder::Split(uint32_t n, const AABBSortData* xs, const AABBSortData* ys, const AABBSortData* zs,
                          uint32_t node)
{
    const float sx = xs[n - 1].m_centroid.x - xs[0].m_centroid.x;
    const float sy = ys[n - 1].m_centroid.y - ys[0].m_centroid.y;
    const float sz = zs[n - 1].m_centroid.z - zs[0].m_centroid.z;
    const AABBSortData* chosen;
    if (sx > sy && sx > sz) chosen = xs;
    else if (sy <= sz) chosen = zs;
    else chosen = ys;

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
    m_currentDepth = 0;
    m_treeDepth = 0;
    if (m_nodeCount > 0) Visit(0, triangles, vertices);
}

void KeAABBBuilder::Visit(uint32_t index, const KeAABBBuilderTriangleIndices* triangles, const KeVector4* vertices)
{
    ++m_currentDepth;
    if (m_currentDepth > m_treeDepth) m_treeDepth = m_currentDepth;
    KeAABBBuilderLeafNode& node = m_nodes[index];
    if (node.m_left >= 0)
    {
        Visit((uint32_t)node.m_left, triangles, vertices);
        node.m_min = KeMin4(node.m_min, m_nodes[node.m_left].m_min);
        node.m_max = KeMax4(node.m_max, m_nodes[node.m_left].m_max);
    }
    if (node.m_right >= 0)
    {
        Visit((uint32_t)node.m_right, triangles, vertices);
        node.m_min = KeMin4(node.m_min, m_nodes[node.m_right].m_min);
        node.m_max = KeMax4(node.m_max, m_nodes[node.m_right].m_max);
    }
    if (node.m_triangle >= 0)
    {
        const KeAABBBuilderTriangleIndices& t = triangles[node.m_triangle];
        for (int i = 0; i < 3; ++i)
        {
            node.m_min = KeMin4(node.m_min, vertices[t.m_v[i]]);
            node.m_max = KeMax4(node.m_max, vertices[t.m_v[i]]);
        }
    }
    --m_currentDepth;
}
