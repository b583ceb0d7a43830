/*
 * Collects one cell's triangles in parallel arrays and turns them into a tree. Reserve must come
 * first, since it sets the vertex pointer that Build reads; AddTriangle then fills the arrays, and
 * Build derives nodes and leaves from them.
 */
#include "engine/collision/KeCollisionMeshSection.h"

#include "engine/collision/KeAABBBuilder.h"

void KeCollisionMeshSection::Reserve(uint32_t triangleCount, const KeVector4* vertices, const KeVector4* normals)
{
    m_triangles.reserve(triangleCount);
    m_normalIndices.reserve(triangleCount);
    m_surfaces.reserve(triangleCount);
    m_pVertices = vertices;
    m_pNormals = normals;
}

void KeCollisionMeshSection::AddTriangle(uint32_t v0, uint32_t v1, uint32_t v2, uint32_t surface, uint32_t n0,
                                         uint32_t n1, uint32_t n2)
{
    // One entry goes into each array, so index i means the same triangle in all three.
    m_triangles.push_back(Tri{{v0, v1, v2}});
    m_surfaces.push_back(surface);
    m_normalIndices.push_back(NormalIndices{{n0, n1, n2}});
}

uint32_t KeCollisionMeshSection::Build()
{
    // Clearing first means a failed build leaves no old tree behind, and Build can be repeated.
    m_leaves.clear();
    m_nodes.clear();
    m_treeDepth = 0;
    static_assert(sizeof(Tri) == sizeof(KeAABBBuilderTriangleIndices), "same layout");
    KeAABBBuilder builder;
    const auto* tris = reinterpret_cast<const KeAABBBuilderTriangleIndices*>(m_triangles.data());
    if (!builder.Build((uint32_t)m_triangles.size(), tris, m_pVertices)) return 0;
    builder.CalcBoundingBox(tris, m_pVertices);
    m_treeDepth = builder.GetTreeDepth();
    m_nodes.resize(builder.GetNodeCount());
    for (uint32_t i = 0; i < builder.GetNodeCount(); ++i)
    {
        const KeAABBBuilderLeafNode& b = builder.GetNode(i);
        InternalHierarchy& n = m_nodes[i];
        // Corners become centre and half size: 2 to 6 on an axis gives centre 4, extent 2.
        n.m_centre = (b.m_min + b.m_max) * 0.5f;
        n.m_extents = (b.m_max - b.m_min) * 0.5f;
        n.m_left = b.m_left;
        n.m_right = b.m_right;
        n.m_leaf = b.m_triangle;
    }
    m_leaves.resize(m_triangles.size());
    // Leaf i stands for triangle i, in the order added.
    for (uint32_t i = 0; i < m_triangles.size(); ++i) m_leaves[i] = Leaf{i, m_surfaces[i]};
    return 1;
}
