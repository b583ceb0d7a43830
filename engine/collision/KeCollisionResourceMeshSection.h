#pragma once

#include <cstdint>

#include "engine/core/KeVector4.h"

class KeCollisionMeshSection;

// Tree node of a run-time section (48 bytes, stored in place in resources).
// A node whose leaf index is not -1 is a leaf and has no children.
struct KeCollisionResourceMeshNode
{
    KeVector4 m_centre;
    KeVector4 m_extents;
    int32_t m_left = -1;
    int32_t m_right = -1;
    int32_t m_leaf = -1;
    uint32_t m_zero = 0;
};

// One leaf: its format-specific data and how many triangles it holds.
struct KeCollisionResourceLeafNode
{
    void* m_pData = nullptr;
    uint32_t m_triangleCount = 0;
    uint32_t m_pad = 0;
};

// Format 0: 16-byte cells (strip count, strips of t + 2 corners, loose count, loose corners).
struct KeCollisionResourceMeshDataKeVector4
{
    const KeVector4* m_pCells;
    const uint32_t* m_pMaterials;
};

// Format 1: the same stream as 32-bit words, corners as three floats.
struct KeCollisionResourceMeshDataFloats
{
    const uint32_t* m_pWords;
    const uint32_t* m_pMaterials;
};

// Format 2: triangles of three KeVector4 corners.
struct KeCollisionResourceMeshDataUnCompressed
{
    const KeVector4* m_pTriangles;
    const uint32_t* m_pMaterials;
};

// Format 3: one triangle per leaf with corner normals (112 bytes).
struct KeCollisionResourceMeshDataTriangle
{
    KeVector4 m_corners[3];
    KeVector4 m_normals[3];
    uint32_t m_material = 0;
    uint32_t m_pad[3] = {0, 0, 0};
};

static_assert(sizeof(KeCollisionResourceMeshNode) == 48, "stored in place");
static_assert(sizeof(KeCollisionResourceLeafNode) == 16, "stored in place");
static_assert(sizeof(KeCollisionResourceMeshDataTriangle) == 112, "stored in place");

// One section of a run-time collision mesh: a binary AABB tree whose leaves
// hold triangles in one of four formats. Read-only once built or loaded; any
// thread may read it. Built sections own their arrays (Destroy frees them);
// sections loaded in place point into their resource and are never destroyed.
class KeCollisionResourceMeshSection
{
public:
    enum LeafFormat : uint32_t
    {
        FORMAT_KEVECTOR4 = 0,
        FORMAT_FLOATS = 1,
        FORMAT_UNCOMPRESSED = 2,
        FORMAT_TRIANGLE = 3
    };

    KeCollisionResourceMeshSection() = default;
    ~KeCollisionResourceMeshSection() = default;

    // Converts a built section into nodes and format-3 records. Returns 0 when
    // an allocation fails (the section is left empty); call on an empty section.
    uint32_t Create(const KeCollisionMeshSection& built);
    void Destroy();

    KeCollisionResourceMeshNode* m_pNodes = nullptr;
    KeCollisionResourceLeafNode* m_pLeaves = nullptr;
    uint32_t m_leafFormat = FORMAT_TRIANGLE;
    uint32_t m_nodeCount = 0;
    uint32_t m_treeDepth = 0;
    uint32_t m_leafCount = 0;
};

static_assert(sizeof(KeCollisionResourceMeshSection) == 32, "stored in place");
