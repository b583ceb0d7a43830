#pragma once

#include "engine/core/KeCoreArray.h"
#include "engine/core/KeVector4.h"

// Median-split k-d tree over three-dimensional points with a user pointer
// each, for nearest-point queries. Built once, then only read; reads may come
// from any thread once the builder has handed the tree over.
//
// Beside the tree it keeps the points in the order given, boxed in runs of
// consecutive points (a spline's entries: neighbours along the line are
// neighbours in space), with boxes of boxes above them. A query far from the
// line visits many tree cells, since a median split bounds only one side of a
// cell; the run boxes are tight on every side and prune almost everything.
// The box search finds the nearest distance and how many points share it:
// one point is the answer the tree walk gives too (the walk keeps the first
// point at the least distance, and it is the only one); two or more, a
// non-finite figure or a visited count asked for take the tree walk itself,
// so every answer, ties included, is the walk's.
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

    // The plain tree walks behind the two queries above (the answers they
    // must match).
    bool GetNearestByWalk(const KeVector4& position, KeVector4& outPoint, void*& outUserData, int* outVisited) const;
    bool GetNearestFromSeedByWalk(const KeVector4& position, const KeVector4& seedPoint, void* seedUserData,
                                  KeVector4& outPoint, void*& outUserData) const;

private:
    // Points per run box.
    static constexpr unsigned int k_uRunLength = 8;

    struct RunBox
    {
        float m_afMin[3];
        float m_afMax[3];
    };

    void CreateRuns(const KeVector4* points, void* const* userData, unsigned int count);
    // The least distance squared from position to a point and the index (in
    // the given order) of the only point at it; false when two or more
    // points share it or a figure is not finite.
    bool FindUniqueNearest(const KeVector4& position, float& outDistSq, unsigned int& outIndex) const;
    float RunBoxDistSq(const RunBox& box, const KeVector4& position) const;

    kd_node_t* MakeTree(kd_node_t* nodes, int count, int axis);
    void Nearest(const kd_node_t* node, const KeVector4& query, const kd_node_t*& ioBest, float& ioBestDistSq,
                 int& ioVisited) const;
    void NearestSeeded(const kd_node_t* node, const KeVector4& query, const kd_node_t*& ioBest,
                       float& ioBestDistSq) const;

    KeCoreArray<kd_node_t> m_nodes;
    kd_node_t* m_pRoot = nullptr;

    // The points in the order given and their user pointers.
    KeCoreArray<KeVector4> m_runPoints;
    KeCoreArray<void*> m_runUsers;
    // Box levels: level 0 boxes runs of k_uRunLength points, level l + 1
    // boxes pairs of level l boxes; m_runLevelStart[l] is level l's first
    // box in m_runBoxes, and the last level holds one box.
    KeCoreArray<RunBox> m_runBoxes;
    KeCoreArray<unsigned int> m_runLevelStart;
    // 0 when a point is not finite or the runs could not be allocated: every
    // query then walks the tree.
    unsigned int m_bRunsUsable = 0;
};
