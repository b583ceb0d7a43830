#pragma once

#include "engine/core/KeCoreArray.h"
#include "engine/core/KeMatrix4.h"
#include "engine/core/KeVector4.h"

class KeSceneVisTree;
struct KeSceneVisTreeNode;

// 1: the node is partly in view and its children must be tested; 0: wholly in
// view, children need no test.
typedef unsigned int KeSceneViewState;

// What a visibility-tree query reports its leaves to.
class KeSceneVisTreeNodeCallback
{
public:
    virtual ~KeSceneVisTreeNodeCallback() {}
    virtual void VisibilityCallback(const KeMatrix4& planes, unsigned int mask, KeSceneVisTreeNode* node,
                                    KeSceneViewState state) = 0;
    virtual void RayTraceCallback(const KeVector4& start, const KeVector4& direction, float length,
                                  const KeVector4& hit, KeSceneVisTreeNode* node) = 0;
    virtual void RangeTestCallback(const KeVector4& centre, float radius, unsigned int mask, KeSceneVisTreeNode* node,
                                   KeSceneViewState state) = 0;
};

// One sphere of the tree. Pointers point into the owning tree's pool.
struct KeSceneVisTreeNode
{
    static constexpr unsigned int k_flagBranch = 1u;

    KeVector4 m_sphere;            // centre, radius in w
    void* m_pUnused;
    KeSceneVisTreeNode* m_pFirstChild;
    KeSceneVisTreeNode* m_pNextSibling;
    unsigned int m_uWords[4];
    unsigned int m_uFlags;         // bit 0 branch; roots: bit 3 and bit 1 or 2
    unsigned int m_uSpare;
    KeSceneVisTreeNode* m_pSubtree; // leaf standing for an object with its own tree
    void* m_pOwner;

    // Frustum test: planes hold one plane per column (d = x row0 + y row1 + z row2
    // + row3); leaves go to the callback with the state, branches recurse.
    void VisibilityTest(const KeMatrix4& planes, unsigned int mask, KeSceneVisTreeNodeCallback* callback,
                        KeSceneViewState state);
    void RayTrace(const KeVector4& start, const KeVector4& direction, float length,
                  KeSceneVisTreeNodeCallback* callback);
    void RangeTest(const KeVector4& centre, float radius, unsigned int mask, KeSceneVisTreeNodeCallback* callback,
                   KeSceneViewState state);
};

// A bounding-sphere tree with frustum, ray and range queries, one per scene. The
// scene's entry points never insert anything, so the tree holds its two roots
// only; the queries work on whatever a user links below them. Its own callbacks
// run a query on a leaf's subtree with the client callback. Game thread.
class KeSceneVisTree : public KeSceneVisTreeNodeCallback
{
public:
    KeSceneVisTree();
    ~KeSceneVisTree() override;
    KeSceneVisTree(const KeSceneVisTree&) = delete;
    KeSceneVisTree& operator=(const KeSceneVisTree&) = delete;

    // Rebuilds the tree: room for count indices and 4 x count nodes, the two roots
    // (0, 0, 0, 65536) flags 11 and (0, 0, 0, 32768) flags 13. Returns 1, or 0 when
    // the storage could not be had (the tree is then empty).
    unsigned int Create(int count, float a, float b, float c);
    void Destroy();
    // A fresh node's pool index: a freed one when there is one, else the next never
    // handed out (growing the pool: 16 the first time, then doubling). 0xFFFFFFFF
    // when the pool could not grow.
    unsigned int InternalAddSphere();

    void VisibilityCallback(const KeMatrix4& planes, unsigned int mask, KeSceneVisTreeNode* node,
                            KeSceneViewState state) override;
    void RayTraceCallback(const KeVector4& start, const KeVector4& direction, float length, const KeVector4& hit,
                          KeSceneVisTreeNode* node) override;
    void RangeTestCallback(const KeVector4& centre, float radius, unsigned int mask, KeSceneVisTreeNode* node,
                           KeSceneViewState state) override;

    KeSceneVisTreeNode* GetRoot(unsigned int index) const { return index < 2 ? m_pRoots[index] : nullptr; }
    KeSceneVisTreeNode* GetNode(unsigned int index);
    unsigned int GetNodeCount() const { return m_uHandedOut; }
    void SetClientCallback(KeSceneVisTreeNodeCallback* callback) { m_pClient = callback; }

private:
    KeSceneVisTreeNode* m_pPool;
    unsigned int m_uPoolCapacity;
    unsigned int m_uHandedOut;
    KeCoreArray<unsigned int> m_freeIndices;
    KeSceneVisTreeNode* m_pRoots[2];
    KeSceneVisTreeNodeCallback* m_pClient;
    float m_fParams[3];
};
