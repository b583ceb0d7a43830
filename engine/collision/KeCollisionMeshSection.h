#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/KeVector4.h"

// One grid cell of a mesh under construction: its triangles (vertex, normal
// and surface indices), then, after Build, its AABB tree and leaves. Borrows
// the builder's vertex and normal arrays. Build-time object; any thread.
class KeCollisionMeshSection
{
public:
    struct Tri
    {
        uint32_t m_v[3];
    };
    struct NormalIndices
    {
        uint32_t m_n[3];
    };
    struct Leaf
    {
        uint32_t m_triangle;
        uint32_t m_surface;
    };
    struct InternalHierarchy
    {
        KeVector4 m_centre;
        KeVector4 m_extents;
        int32_t m_left = -1;
        int32_t m_right = -1;
        int32_t m_leaf = -1;
    };

    void Reserve(uint32_t triangleCount, const KeVector4* vertices, const KeVector4* normals);
    void AddTriangle(uint32_t v0, uint32_t v1, uint32_t v2, uint32_t surface, uint32_t n0, uint32_t n1, uint32_t n2);
    // Builds the tree, nodes and leaves. Returns 0 when scratch memory failed.
    uint32_t Build();

    uint32_t GetTriangleCount() const { return (uint32_t)m_triangles.size(); }
    uint32_t GetTreeDepth() const { return m_treeDepth; }
    const std::vector<Tri>& GetTriangles() const { return m_triangles; }
    const std::vector<NormalIndices>& GetNormalIndices() const { return m_normalIndices; }
    const std::vector<uint32_t>& GetSurfaces() const { return m_surfaces; }
    const std::vector<Leaf>& GetLeaves() const { return m_leaves; }
    const std::vector<InternalHierarchy>& GetNodes() const { return m_nodes; }
    const KeVector4* GetVertices() const { return m_pVertices; }
    const KeVector4* GetNormals() const { return m_pNormals; }

private:
    std::vector<Tri> m_triangles;
    std::vector<NormalIndices> m_normalIndices;
    std::vector<uint32_t> m_surfaces;
    std::vector<Leaf> m_leaves;
    uint32_t m_treeDepth = 0;
    std::vector<InternalHierarchy> m_nodes;
    const KeVector4* m_pVertices = nullptr;
    const KeVector4* m_pNormals = nullptr;
};
