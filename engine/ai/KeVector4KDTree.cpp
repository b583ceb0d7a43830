#include "engine/ai/KeVector4KDTree.h"

namespace
{
void SwapPayload(KeVector4KDTree::kd_node_t& a, KeVector4KDTree::kd_node_t& b)
{
    const KeVector4 p = a.m_vPoint;
    void* u = a.m_pUserData;
    a.m_vPoint = b.m_vPoint;
    a.m_pUserData = b.m_pUserData;
    b.m_vPoint = p;
    b.m_pUserData = u;
}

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
        return nodes;

    // Quickselect the median on this axis (payload swaps only; the child
    // links are set after the node has found its place).
    kd_node_t* start = nodes;
    kd_node_t* end = nodes + count;
    kd_node_t* const md = nodes + count / 2;
    for (;;)
    {
        const float pivot = md->m_vPoint[unsigned(axis)];
        SwapPayload(*md, *(end - 1));
        kd_node_t* store = start;
        for (kd_node_t* p = start; p < end; ++p)
        {
            if (p->m_vPoint[unsigned(axis)] < pivot)
            {
                if (p != store)
                    SwapPayload(*p, *store);
                ++store;
            }
        }
        SwapPayload(*store, *(end - 1));
        if (store->m_vPoint[unsigned(axis)] == md->m_vPoint[unsigned(axis)])
            break;
        if (store > md)
            end = store;
        else
            start = store;
    }
    const int next = (axis + 1) % 3;
    md->m_pLeft = MakeTree(nodes, int(md - nodes), next);
    md->m_pRight = MakeTree(md + 1, int(nodes + count - (md + 1)), next);
    return md;
}

void KeVector4KDTree::Nearest(const kd_node_t* node, const KeVector4& query, int axis, const kd_node_t*& ioBest,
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
        const float delta = node->m_vPoint[unsigned(axis)] - query[unsigned(axis)];
        const int next = (axis + 1) % 3;
        const kd_node_t* nearChild = delta > 0.0f ? node->m_pLeft : node->m_pRight;
        const kd_node_t* farChild = delta > 0.0f ? node->m_pRight : node->m_pLeft;
        Nearest(nearChild, query, next, ioBest, ioBestDistSq, ioVisited);
        if (ioBestDistSq == 0.0f || delta * delta >= ioBestDistSq)
            return;
        node = farChild;
        axis = next;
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
    Nearest(m_pRoot, position, 0, best, bestDistSq, visited);
    if (outVisited)
        *outVisited = visited;
    if (best == nullptr)
        return false;
    outPoint = best->m_vPoint;
    outUserData = best->m_pUserData;
    return true;
}

void KeVector4KDTree::NearestSeeded(const kd_node_t* node, const KeVector4& query, int axis, const kd_node_t*& ioBest,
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
        const float delta = node->m_vPoint[unsigned(axis)] - query[unsigned(axis)];
        const int next = (axis + 1) % 3;
        const kd_node_t* nearChild = delta > 0.0f ? node->m_pLeft : node->m_pRight;
        const kd_node_t* farChild = delta > 0.0f ? node->m_pRight : node->m_pLeft;
        NearestSeeded(nearChild, query, next, ioBest, ioBestDistSq);
        if (ioBestDistSq == 0.0f || delta * delta >= ioBestDistSq)
            return;
        node = farChild;
        axis = next;
    }
}

bool KeVector4KDTree::GetNearestFromSeed(const KeVector4& position, const KeVector4& seedPoint, void* seedUserData,
                                         KeVector4& outPoint, void*& outUserData) const
{
    if (m_pRoot == nullptr)
        return false;
    const kd_node_t* best = nullptr;
    float bestDistSq = DistSq(seedPoint, position);
    NearestSeeded(m_pRoot, position, 0, best, bestDistSq);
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
