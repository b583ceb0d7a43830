#include "engine/ai/KeVector4KDTree.h"

#include <algorithm>
#include <cstdint>

namespace
{
float DistSq(const KeVector4& a, const KeVector4& b)
{
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}
}

void KeVector4KDTree::Create(const KeVector4* points, void* const* userData, unsigned int count)
{
    for (unsigned int i = 0; i < m_nodes.GetCount(); ++i)
    {
        m_nodes[i].m_pLeft = nullptr;
        m_nodes[i].m_pRight = nullptr;
    }
    m_nodes.RemoveAll();
    m_pRoot = nullptr;
    if (count == 0 || points == nullptr || !m_nodes.GrowTo(count))
        return;
    for (unsigned int i = 0; i < count; ++i)
    {
        kd_node_t node;
        node.m_vPoint = points[i];
        node.m_pUserData = userData ? userData[i] : nullptr;
        m_nodes.Add(node);
    }
    m_pRoot = MakeTree(m_nodes.GetData(), int(count), 0);
}

KeVector4KDTree::kd_node_t* KeVector4KDTree::MakeTree(kd_node_t* nodes, int count, int axis)
{
    if (count <= 0)
        return nullptr;
    if (count == 1)
    {
        nodes->m_uAxis = unsigned(axis);
        return nodes;
    }

    // Skip an axis on which the whole range is flat: splitting on it would
    // make the search visit both sides of every such node.
    unsigned int a = unsigned(axis);
    for (unsigned int tries = 0; tries < 3; ++tries)
    {
        float lo = nodes[0].m_vPoint[a], hi = lo;
        for (int i = 1; i < count; ++i)
        {
            const float v = nodes[i].m_vPoint[a];
            lo = v < lo ? v : lo;
            hi = v > hi ? v : hi;
        }
        if (hi > lo)
            break;
        a = (a + 1) % 3;
    }

    // Order the range on this axis (ties broken by the user value, so the
    // build is the same on every run) and split at the middle. A partial
    // quickselect that stops as soon as it meets a value equal to the median
    // can leave larger values on the left when coordinates repeat, and the
    // search then misses the nearest point; a full ordering cannot.
    std::sort(nodes, nodes + count, [a](const kd_node_t& l, const kd_node_t& r) {
        if (l.m_vPoint[a] != r.m_vPoint[a])
            return l.m_vPoint[a] < r.m_vPoint[a];
        return (uintptr_t)l.m_pUserData < (uintptr_t)r.m_pUserData;
    });
    kd_node_t* const md = nodes + count / 2;
    md->m_uAxis = a;
    const int next = int((a + 1) % 3);
    md->m_pLeft = MakeTree(nodes, int(md - nodes), next);
    md->m_pRight = MakeTree(md + 1, int(nodes + count - (md + 1)), next);
    return md;
}

void KeVector4KDTree::Nearest(const kd_node_t* node, const KeVector4& query, const kd_node_t*& ioBest,
                              float& ioBestDistSq, int& ioVisited) const
{
    // Iterative on the near side, recursive on the far side: depth stays at
    // the tree height (about log2 of the count).
    while (node != nullptr)
    {
        ++ioVisited;
        const float d = DistSq(node->m_vPoint, query);
        if (ioBest == nullptr || d < ioBestDistSq)
        {
            ioBest = node;
            ioBestDistSq = d;
        }
        if (ioBestDistSq == 0.0f)
            return;
        const float delta = node->m_vPoint[node->m_uAxis] - query[node->m_uAxis];
        const kd_node_t* nearChild = delta > 0.0f ? node->m_pLeft : node->m_pRight;
        const kd_node_t* farChild = delta > 0.0f ? node->m_pRight : node->m_pLeft;
        Nearest(nearChild, query, ioBest, ioBestDistSq, ioVisited);
        if (ioBestDistSq == 0.0f || delta * delta >= ioBestDistSq)
            return;
        node = farChild;
    }
}

bool KeVector4KDTree::GetNearest(const KeVector4& position, KeVector4& outPoint, void*& outUserData,
                                 int* outVisited) const
{
    if (m_pRoot == nullptr)
        return false;
    const kd_node_t* best = nullptr;
    float bestDistSq = 0.0f;
    int visited = 0;
    Nearest(m_pRoot, position, best, bestDistSq, visited);
    if (outVisited)
        *outVisited = visited;
    if (best == nullptr)
        return false;
    outPoint = best->m_vPoint;
    outUserData = best->m_pUserData;
    return true;
}

void KeVector4KDTree::NearestSeeded(const kd_node_t* node, const KeVector4& query, const kd_node_t*& ioBest,
                                    float& ioBestDistSq) const
{
    while (node != nullptr)
    {
        const float d = DistSq(node->m_vPoint, query);
        if (d < ioBestDistSq)
        {
            ioBest = node;
            ioBestDistSq = d;
        }
        if (ioBestDistSq == 0.0f)
            return;
        const float delta = node->m_vPoint[node->m_uAxis] - query[node->m_uAxis];
        const kd_node_t* nearChild = delta > 0.0f ? node->m_pLeft : node->m_pRight;
        const kd_node_t* farChild = delta > 0.0f ? node->m_pRight : node->m_pLeft;
        NearestSeeded(nearChild, query, ioBest, ioBestDistSq);
        if (ioBestDistSq == 0.0f || delta * delta >= ioBestDistSq)
            return;
        node = farChild;
    }
}

bool KeVector4KDTree::GetNearestFromSeed(const KeVector4& position, const KeVector4& seedPoint, void* seedUserData,
                                         KeVector4& outPoint, void*& outUserData) const
{
    if (m_pRoot == nullptr)
        return false;
    const kd_node_t* best = nullptr;
    float bestDistSq = DistSq(seedPoint, position);
    NearestSeeded(m_pRoot, position, best, bestDistSq);
    if (best == nullptr)
    {
        outPoint = seedPoint;
        outUserData = seedUserData;
        return true;
    }
    outPoint = best->m_vPoint;
    outUserData = best->m_pUserData;
    return true;
}
