/*
 * Answers frustum, ray and range queries over a tree of bounding spheres whose nodes live in one
 * growing pool. A query descends from a node through first-child and next-sibling links, drops
 * branches whose sphere fails the test and reports leaves to a callback. The tree can itself be
 * that callback: it then continues the query in the leaf's subtree and reports to the client. Node
 * pointers hold only until the pool grows or is destroyed, while indices survive growth.
 */
#include "engine/scene/KeSceneVisTree.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/render/KeRenderCullSphere.h"

#include <cmath>
#include <cstring>

void KeSceneVisTreeNode::VisibilityTest(const KeMatrix4& planes, unsigned int mask,
                                        KeSceneVisTreeNodeCallback* callback, KeSceneViewState state)
{
    if (state == 1)
    {
        const KeVector4& c = m_sphere;
        // Each lane of d is the signed distance of the centre to one plane, so four planes are
        // tested at once; the positive side is inside.
        const KeVector4 d = planes.r[0] * c.x + planes.r[1] * c.y + planes.r[2] * c.z + planes.r[3];
        const float r = m_sphere.w;
        // Wholly behind one plane is enough to reject: distance -5 with radius 3 gives -2 and
        // drops the node, while radius 10 gives 5 and keeps it.
        if (d.x + r < 0.0f || d.y + r < 0.0f || d.z + r < 0.0f || d.w + r < 0.0f)
            return;
        // In front of all four planes by at least the radius, so the nodes below skip the test
        // with state 0. This relies on a parent's sphere enclosing its children.
        if (d.x - r >= 0.0f && d.y - r >= 0.0f && d.z - r >= 0.0f && d.w - r >= 0.0f)
            state = 0;
    }
    if (!(m_uFlags & k_flagBranch))
    {
        if (callback)
            callback->VisibilityCallback(planes, mask, this, state);
        return;
    }
    for (KeSceneVisTreeNode* child = m_pFirstChild; child; child = child->m_pNextSibling)
        child->VisibilityTest(planes, mask, callback, state);
}

void KeSceneVisTreeNode::RayTrace(const KeVector4& start, const KeVector4& direction, float length,
                                  KeSceneVisTreeNodeCallback* callback)
{
    const KeRenderCullSphere sphere(m_sphere);
    KeVector4 hit = {0.0f, 0.0f, 0.0f, 0.0f};
    if (!(m_uFlags & k_flagBranch))
    {
        if (sphere.RayIntersection(start, direction, length, &hit) && callback)
            callback->RayTraceCallback(start, direction, length, hit, this);
        return;
    }
    // The branch test takes no length, so a branch beyond the ray's end is still entered; the leaf
    // test applies the length.
    if (!sphere.RayIntersectionInFront(start, direction, &hit))
        return;
    for (KeSceneVisTreeNode* child = m_pFirstChild; child; child = child->m_pNextSibling)
        child->RayTrace(start, direction, length, callback);
}

void KeSceneVisTreeNode::RangeTest(const KeVector4& centre, float radius, unsigned int mask,
                                   KeSceneVisTreeNodeCallback* callback, KeSceneViewState state)
{
    if (state == 1)
    {
        const KeVector4 delta = m_sphere - centre;
        const float lengthSquared = delta.LengthSquared3();
        const float d = lengthSquared > 0.0f ? std::sqrt(lengthSquared) : 0.0f;
        // With a range of radius 10 and a node of radius 2, a centre distance of 13 is rejected (2
        // < 3). At distance 9 the node is partly inside (10 <= 11, state 1), and at 5 it is wholly
        // inside (10 > 7, state 0).
        if (m_sphere.w < d - radius)
            return;
        state = radius <= m_sphere.w + d ? 1u : 0u;
    }
    if (m_uFlags & k_flagBranch)
    {
        for (KeSceneVisTreeNode* child = m_pFirstChild; child; child = child->m_pNextSibling)
            child->RangeTest(centre, radius, mask, callback, state);
        return;
    }
    if (callback)
        callback->RangeTestCallback(centre, radius, mask, this, state);
}

KeSceneVisTree::KeSceneVisTree()
    : m_pPool(nullptr), m_uPoolCapacity(0), m_uHandedOut(0), m_pRoots{nullptr, nullptr}, m_pClient(nullptr),
      m_fParams{0.0f, 0.0f, 0.0f}
{
    Create(1024, 256.0f, 64.0f, 8.0f);
}

KeSceneVisTree::~KeSceneVisTree()
{
    Destroy();
}

// Pointers to nodes of this pool are invalid afterwards. The client callback and the three
// parameters are kept.
void KeSceneVisTree::Destroy()
{
    if (m_pPool)
        KeCoreAllocator::ms_pFreeFunc(m_pPool);
    m_pPool = nullptr;
    m_uPoolCapacity = 0;
    m_uHandedOut = 0;
    m_freeIndices.IntDeleteAll();
    m_pRoots[0] = m_pRoots[1] = nullptr;
}

KeSceneVisTreeNode* KeSceneVisTree::GetNode(unsigned int index)
{
    return index < m_uHandedOut ? &m_pPool[index] : nullptr;
}

unsigned int KeSceneVisTree::Create(int count, float a, float b, float c)
{
    Destroy();
    m_fParams[0] = a;
    m_fParams[1] = b;
    m_fParams[2] = c;
    const unsigned int slots = count > 0 ? unsigned(count) : 0u;
    if (slots > (1u << 20))
        return 0;
    m_freeIndices.GrowTo(slots);
    if (slots)
    {
        m_pPool = static_cast<KeSceneVisTreeNode*>(
            KeCoreAllocator::ms_pAllocateFunc(sizeof(KeSceneVisTreeNode) * 4u * slots, 16));
        if (!m_pPool)
            return 0;
        // Zeroed memory gives each node null links and clear flags, which the queries read as a
        // leaf without a subtree.
        std::memset(static_cast<void*>(m_pPool), 0, sizeof(KeSceneVisTreeNode) * 4u * slots);
        m_uPoolCapacity = 4u * slots;
    }
    static constexpr float k_radius[2] = {65536.0f, 32768.0f};
    static constexpr unsigned int k_flags[2] = {11u, 13u};
    for (unsigned int i = 0; i < 2; ++i)
    {
        // Destroy has emptied the free list and reset the count, so the two calls return 0 and 1,
        // the indices used for the roots below. With a count of 0 the first call allocates the
        // pool.
        const unsigned int index = InternalAddSphere();
        if (index == 0xFFFFFFFFu)
            return 0;
        // Pointers are taken after both are made: the pool may have moved.
        KeSceneVisTreeNode& node = m_pPool[index];
        node.m_sphere = {0.0f, 0.0f, 0.0f, k_radius[i]};
        // Both 11 and 13 have bit 0 set, so queries treat the roots as branches.
        node.m_uFlags = k_flags[i];
        node.m_pSubtree = nullptr;
        node.m_pOwner = this;
    }
    m_pRoots[0] = &m_pPool[0];
    m_pRoots[1] = &m_pPool[1];
    return 1;
}

unsigned int KeSceneVisTree::InternalAddSphere()
{
    if (m_freeIndices.GetCount() > 0)
    {
        const unsigned int index = m_freeIndices[m_freeIndices.GetCount() - 1];
        m_freeIndices.RemoveAtIndex(m_freeIndices.GetCount() - 1);
        return index;
    }
    if (m_uHandedOut == m_uPoolCapacity)
    {
        const unsigned int capacity = m_uPoolCapacity ? m_uPoolCapacity * 2u : 16u;
        KeSceneVisTreeNode* grown =
            static_cast<KeSceneVisTreeNode*>(KeCoreAllocator::ms_pAllocateFunc(sizeof(KeSceneVisTreeNode) * capacity, 16));
        // The old pool is still untouched here, so a failed growth leaves the tree usable.
        if (!grown)
            return 0xFFFFFFFFu;
        std::memset(static_cast<void*>(grown), 0, sizeof(KeSceneVisTreeNode) * capacity);
        if (m_pPool)
        {
            std::memcpy(static_cast<void*>(grown), m_pPool, sizeof(KeSceneVisTreeNode) * m_uHandedOut);
            // Links inside the pool move with it.
            auto rebase = [this, grown](KeSceneVisTreeNode*& p) {
                // A link that points outside this pool, such as a subtree in another tree, stays
                // as it is. The offset keeps a node's index: entry 5 of the old pool becomes entry
                // 5 of the new one.
                if (p >= m_pPool && p < m_pPool + m_uPoolCapacity)
                    p = grown + (p - m_pPool);
            };
            for (unsigned int i = 0; i < m_uHandedOut; ++i)
            {
                rebase(grown[i].m_pFirstChild);
                rebase(grown[i].m_pNextSibling);
                rebase(grown[i].m_pSubtree);
            }
            for (KeSceneVisTreeNode*& root : m_pRoots)
                rebase(root);
            KeCoreAllocator::ms_pFreeFunc(m_pPool);
        }
        m_pPool = grown;
        m_uPoolCapacity = capacity;
    }
    return m_uHandedOut++;
}

void KeSceneVisTree::VisibilityCallback(const KeMatrix4& planes, unsigned int mask, KeSceneVisTreeNode* node,
                                        KeSceneViewState state)
{
    // The state goes along, so the subtree of a leaf wholly in view is reported without further
    // plane tests.
    if (node && node->m_pSubtree)
        node->m_pSubtree->VisibilityTest(planes, mask, m_pClient, state);
}

void KeSceneVisTree::RayTraceCallback(const KeVector4& start, const KeVector4& direction, float length,
                                      const KeVector4&, KeSceneVisTreeNode* node)
{
    if (node && node->m_pSubtree)
        node->m_pSubtree->RayTrace(start, direction, length, m_pClient);
}

void KeSceneVisTree::RangeTestCallback(const KeVector4& centre, float radius, unsigned int mask,
                                       KeSceneVisTreeNode* node, KeSceneViewState state)
{
    if (node && node->m_pSubtree)
        node->m_pSubtree->RangeTest(centre, radius, mask, m_pClient, state);
}
