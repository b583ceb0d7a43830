#pragma once

#include "engine/core/KeCoreArray.h"
#include "engine/core/KeVector4.h"

// Median-split k-d tree over three-dimensional points with a user pointer
// each, for nearest-point queries. Built once, then only read; reads may come
// from any thread once the builder has handed the tree over.
class KeVector4KDTree
{
public:
    struct kd_node_t
    {
        KeVector4 m_vPoint;
        void* m_pUserData = nullptr;
        kd_node_t* m_pLeft = nullptr;
        kd_node_t* m_pRight = nullptr;
        // The axis this node splits on: the level's axis, or the next one
        // along when every point below has the same coordinate on it (a flat
        // spline has all y = 0, and a split on y would prune nothing).
        unsigned int m_uAxis = 0;
    };

    KeVector4KDTree() = default;
    KeVector4KDTree(const KeVector4KDTree&) = delete;
    KeVector4KDTree& operator=(const KeVector4KDTree&) = delete;

    // (Re)builds the tree over copies of the points and their user pointers.
    void Create(const KeVector4* points, void* const* userData, unsigned int count);
    // Nearest point and its user pointer; false (outputs untouched) when the
    // tree is empty. visited, when given, receives the number of nodes examined.
    bool GetNearest(const KeVector4& position, KeVector4& outPoint, void*& outUserData, int* outVisited) const;
    // The same search started from a known point of the tree (seedPoint with
    // seedUserData) as the best so far: a caller that queries nearby positions
    // in turn passes the previous answer and the search prunes far sooner.
    // The answer is still a nearest point; among points at exactly the same
    // distance the seed is kept.
    bool GetNearestFromSeed(const KeVector4& position, const KeVector4& seedPoint, void* seedUserData,
                            KeVector4& outPoint, void*& outUserData) const;

private:
    kd_node_t* MakeTree(kd_node_t* nodes, int count, int axis);
    void Nearest(const kd_node_t* node, const KeVector4& query, const kd_node_t*& ioBest, float& ioBestDistSq,
                 int& ioVisited) const;
    void NearestSeeded(const kd_node_t* node, const KeVector4& query, const kd_node_t*& ioBest,
                       float& ioBestDistSq) const;

    KeCoreArray<kd_node_t> m_nodes;
    kd_node_t* m_pRoot = nullptr;
};
