#include "engine/collision/KeCollisionResourceMeshSection.h"

#include <new>

#include "engine/collision/KeCollisionMeshSection.h"
#include "engine/core/KeCoreAllocator.h"

namespace
{
template <typename T>
T* AllocateArray(uint32_t count)
{
    if (count == 0) return nullptr;
    const uint64_t bytes = (uint64_t)count * sizeof(T);
    if (bytes > 0xFFFFFFFFull) return nullptr;
    void* p = KeCoreAllocator::ms_pAllocateFunc((unsigned int)bytes, 16);
    if (!p) return nullptr;
    T* t = static_cast<T*>(p);
    for (uint32_t i = 0; i < count; ++i) new (&t[i]) T();
    return t;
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
    m_pNodes = AllocateArray<KeCollisionResourceMeshNode>(nodeCount);
    m_pLeaves = AllocateArray<KeCollisionResourceLeafNode>(leafCount);
    auto* records = AllocateArray<KeCollisionResourceMeshDataTriangle>(leafCount);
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
        KeCollisionResourceMeshNode& n = m_pNodes[i];
        n.m_centre = nodes[i].m_centre;
        n.m_extents = nodes[i].m_extents;
        n.m_left = nodes[i].m_left;
        n.m_right = nodes[i].m_right;
        n.m_leaf = nodes[i].m_leaf;
        n.m_zero = 0;
    }
    const KeVector4* vertices = built.GetVertices();
    const KeVector4* normals = built.GetNormals();
    const auto& tris = built.GetTriangles();
    const auto& normalIndices = built.GetNormalIndices();
    for (uint32_t i = 0; i < leafCount; ++i)
    {
        KeCollisionResourceMeshDataTriangle& r = records[i];
        const uint32_t t = leaves[i].m_triangle;
        for (int c = 0; c < 3; ++c)
        {
            r.m_corners[c] = vertices[tris[t].m_v[c]];
            r.m_normals[c] = normals ? normals[normalIndices[t].m_n[c]] : KeVector4(0.0f, 1.0f, 0.0f, 0.0f);
        }
        r.m_material = leaves[i].m_surface;
        m_pLeaves[i].m_pData = &records[i];
        m_pLeaves[i].m_triangleCount = 1;
    }
    return 1;
}

void KeCollisionResourceMeshSection::Destroy()
{
    if (m_leafCount != 0 && m_pLeaves) FreeArray(m_pLeaves[0].m_pData);
    FreeArray(m_pNodes);
    FreeArray(m_pLeaves);
    m_pNodes = nullptr;
    m_pLeaves = nullptr;
    m_leafFormat = FORMAT_TRIANGLE;
    m_nodeCount = m_treeDepth = m_leafCount = 0;
}
