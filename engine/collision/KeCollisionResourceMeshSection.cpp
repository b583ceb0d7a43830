/*
 * Converts a built section into the flat arrays used at run time, one triangle per leaf. Create
 * allocates three blocks: nodes, leaves and triangle records, with leaf i pointing at record i. No
 * member holds the record block itself; Destroy finds it through the first leaf, so that pairing
 * must be kept.
 */
#include "engine/collision/KeCollisionResourceMeshSection.h"

#include <new>

#include "engine/collision/KeCollisionMeshSection.h"
#include "engine/core/KeCoreAllocator.h"

namespace
{
// Room for count elements, none of them constructed yet: Create builds each
// one in place from its final values, every member (padding words included)
// written once, rather than zeroing the lot first and writing it again.
template <typename T>
T* AllocateRoom(uint32_t count)
{
    if (count == 0) return nullptr;
    const uint64_t bytes = (uint64_t)count * sizeof(T);
    // The allocator takes a 32-bit size, so a larger request would be cut short. For 112-byte
    // records the limit is 38347922 elements.
    if (bytes > 0xFFFFFFFFull) return nullptr;
    return static_cast<T*>(KeCoreAllocator::ms_pAllocateFunc((unsigned int)bytes, 16));
}

void FreeArray(void* p)
{
    if (p) KeCoreAllocator::ms_pFreeFunc(p);
}
}

uint32_t KeCollisionResourceMeshSection::Create(const KeCollisionMeshSection& built)
{
    const auto& nodes = built.GetNodes();
    const auto& leaves = built.GetLeaves();
    const uint32_t nodeCount = (uint32_t)nodes.size();
    const uint32_t leafCount = (uint32_t)leaves.size();
    m_pNodes = AllocateRoom<KeCollisionResourceMeshNode>(nodeCount);
    m_pLeaves = AllocateRoom<KeCollisionResourceLeafNode>(leafCount);
    auto* records = AllocateRoom<KeCollisionResourceMeshDataTriangle>(leafCount);
    // A null array is a failure only if its count is not 0. All three blocks are released
    // together, so no partly allocated section remains.
    if ((nodeCount && !m_pNodes) || (leafCount && (!m_pLeaves || !records)))
    {
        FreeArray(m_pNodes);
        FreeArray(m_pLeaves);
        FreeArray(records);
        m_pNodes = nullptr;
        m_pLeaves = nullptr;
        return 0;
    }
    m_leafFormat = FORMAT_TRIANGLE;
    m_nodeCount = nodeCount;
    m_treeDepth = built.GetTreeDepth();
    m_leafCount = leafCount;
    for (uint32_t i = 0; i < nodeCount; ++i)
    {
        KeCollisionResourceMeshNode* n = new (&m_pNodes[i]) KeCollisionResourceMeshNode;
        n->m_centre = nodes[i].m_centre;
        n->m_extents = nodes[i].m_extents;
        // Links are copied unchanged, which works because nodes and leaves keep their order.
        n->m_left = nodes[i].m_left;
        n->m_right = nodes[i].m_right;
        n->m_leaf = nodes[i].m_leaf;
        n->m_zero = 0;
    }
    const KeVector4* vertices = built.GetVertices();
    const KeVector4* normals = built.GetNormals();
    const auto& tris = built.GetTriangles();
    const auto& normalIndices = built.GetNormalIndices();
    for (uint32_t i = 0; i < leafCount; ++i)
    {
        KeCollisionResourceMeshDataTriangle* r = new (&records[i]) KeCollisionResourceMeshDataTriangle;
        // Records follow leaf order, not triangle order, so the source triangle is looked up
        // through the leaf.
        const uint32_t t = leaves[i].m_triangle;
        for (int c = 0; c < 3; ++c)
        {
            r->m_corners[c] = vertices[tris[t].m_v[c]];
            // Normals have their own index list, separate from the vertices. A section without
            // normals gets +Y at each corner.
            r->m_normals[c] = normals ? normals[normalIndices[t].m_n[c]] : KeVector4(0.0f, 1.0f, 0.0f, 0.0f);
        }
        r->m_material = leaves[i].m_surface;
        KeCollisionResourceLeafNode* leaf = new (&m_pLeaves[i]) KeCollisionResourceLeafNode;
        leaf->m_pData = r;
        leaf->m_triangleCount = 1;
    }
    return 1;
}

void KeCollisionResourceMeshSection::Destroy()
{
    // Leaf 0 points at the start of the record block, so this one call frees the records of all
    // leaves. It has to come before m_pLeaves is freed, as the pointer is read from there.
    if (m_leafCount != 0 && m_pLeaves) FreeArray(m_pLeaves[0].m_pData);
    FreeArray(m_pNodes);
    FreeArray(m_pLeaves);
    m_pNodes = nullptr;
    m_pLeaves = nullptr;
    m_leafFormat = FORMAT_TRIANGLE;
    m_nodeCount = m_treeDepth = m_leafCount = 0;
}
