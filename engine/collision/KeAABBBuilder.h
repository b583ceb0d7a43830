#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/KeVector4.h"

// One node of a tree under construction; triangle -1 for an internal node.
struct KeAABBBuilderLeafNode
{
    KeVector4 m_min = KeVector4(3.4028235e37f, 3.4028235e37f, 3.4028235e37f, 0.0f);
    KeVector4 m_max = KeVector4(-3.4028235e37f, -3.4028235e37f, -3.4028235e37f, 0.0f);
    int32_t m_triangle = -1;
    int32_t m_left = -1;
    int32_t m_right = -1;
};

// Three vertex indices of a triangle.
struct KeAABBBuilderTriangleIndices
{
    uint32_t m_v[3];
};

// A triangle's centroid (x, y, z) and index, sorted per axis while
// splitting. Sixteen bytes, not a KeVector4's padded thirty-two: the sorts
// swap these records far more often than they do anything else with them.
struct AABBSortData
{
    float m_centroid[3];
    uint32_t m_index;

    static int SortX(const void* a, const void* b);
    static int SortY(const void* a, const void* b);
    static int SortZ(const void* a, const void* b);
};

// Builds a binary AABB tree with one triangle per leaf by median splits on
// the axis of largest centroid spread, re-sorting each part with the engine's
// quicksort so that equal keys, and so the tree shape, come out the same
// every run. Build-time object owned by its caller; any thread.
class KeAABBBuilder
{
public:
    // Returns 0 when scratch memory could not be had (the tree is then empty).
    uint32_t Build(uint32_t triangleCount, const KeAABBBuilderTriangleIndices* triangles, const KeVector4* vertices);
    // Fills every node's box and measures the depth (the root counts as 1).
    void CalcBoundingBox(const KeAABBBuilderTriangleIndices* triangles, const KeVector4* vertices);

    uint32_t GetNodeCount() const { return m_nodeCount; }
    uint32_t GetTreeDepth() const { return m_treeDepth; }
    const KeAABBBuilderLeafNode& GetNode(uint32_t index) const { return m_nodes[index]; }

private:
    // Halves chosen, sorted along the split axis, into the node's children.
    void Split(uint32_t n, AABBSortData* chosen, uint32_t node);
    // Sorts records in place along the split axis and splits them.
    void BuildTree(uint32_t n, AABBSortData* records, uint32_t node);
    uint32_t TakeNode() { return m_nodeCount++; }

    uint32_t m_treeDepth = 0;
    uint32_t m_nodeCount = 0;
    // Every centroid of the last Build is finite: the spreads then need no
    // per-node check.
    bool m_allFinite = true;
    std::vector<KeAABBBuilderLeafNode> m_nodes;
};
