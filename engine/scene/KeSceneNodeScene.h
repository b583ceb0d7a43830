#pragma once

#include "engine/core/KeCoreArray.h"
#include "engine/core/KeCorePtrArray.h"
#include "engine/scene/KeSceneNodeLightCollector.h"
#include "engine/scene/KeSceneVisTree.h"

class KeSceneNodeRenderable;
class KeSceneNodeTransform;
class KeSceneNodeWindow;

// The root of a scene and the place a frame's traversal leaves its results: the
// render lists of each frame parity (what the render thread draws), the nodes
// whose world transform must be recomputed, and the nodes updated per view of a
// window. A scene is always its own scene: hung under another scene's node it
// neither joins that scene nor hands it to its children.
//
// The scene is also the outermost light collector, and it owns a visibility tree
// whose scene-side entry points insert nothing (no node of the engine is entered
// into it). A scene made with the ordinary constructor registers with the scene
// manager, which clears its render lists of the parity being built every frame
// and traverses it when a window shows it or an update was requested.
//
// Game thread, except the render lists of the render parity, which scene tasks
// read on the render thread while the game thread builds the other parity.
class KeSceneNodeScene : public KeSceneNodeLightCollector
{
public:
    static constexpr unsigned int k_kindAll = 0;
    static constexpr unsigned int k_kindShadowCasters = 1;
    static constexpr unsigned int k_kindCubeMap = 2;
    static constexpr unsigned int k_kindCount = 3;
    static constexpr unsigned int k_reservedEntries = 64;

    // Reserves 64 entries in each of the six render lists (fewer when that fails)
    // and registers with the scene manager when there is one.
    KeSceneNodeScene();
    // Members only: no reserved room, no registration.
    explicit KeSceneNodeScene(const KeSceneRTTIInit&);
    ~KeSceneNodeScene() override;

    // Empties the window, window-node and transform lists and the render lists of
    // the parity being built, then the base traversal refills them.
    void TraverseUpdate() override;
    void OnRemoveFromScene() override {}
    void OnAddToScene(KeSceneNodeScene*) override {}
    void SetBaseScene(KeSceneNodeScene*) override { m_pScene = this; }
    unsigned int GetDerivedFrom(const KeSceneRTTI& type) const override { return ms_RTTI.GetDerivedFrom(type); }
    const KeSceneRTTI* GetActualClassRTTI() const override { return &ms_RTTI; }

    // Releases every entry of the three lists of that parity; the room stays.
    void ClearRenderLists(unsigned int parity);

    // Appends during the traversal; each returns 1, or 0 when the list could not grow.
    unsigned int AddToRenderList(unsigned int parity, unsigned int kind, KeSceneNodeRenderable* renderable);
    unsigned int AddToTransformList(KeSceneNodeTransform* node);
    unsigned int AddToWindowNodeList(KeSceneNodeBase* node);
    // Windows the scene's nodes want updated and rendered this frame (cube-map faces).
    unsigned int AddToWindowList(KeSceneNodeWindow* window);

    // Visibility-tree entry points of nodes entering, moving and leaving the
    // scene: nothing is inserted, so the index stays "not in the tree".
    unsigned int VisTreeAdd(const KeVector4&) { return 0xFFFFFFFFu; }
    void VisTreeUpdate(const KeVector4&, unsigned int) {}
    void VisTreeRemove(unsigned int& index) { index = 0xFFFFFFFFu; }
    KeSceneVisTree& GetVisTree() { return m_visTree; }

    // Recomputes the world transforms of the nodes of the transform list and of
    // everything below them, each subtree from its outermost marked node down (the
    // scene manager's step after the traversal). Every node under a moved node is
    // thus placed from its parent's new transform in the same frame.
    void UpdateWorldTransforms();

    const KeCoreArray<KeCoreRefPtr<KeSceneNodeRenderable>>& GetRenderList(unsigned int parity, unsigned int kind) const
    {
        return m_renderLists[parity & 1u][kind < k_kindCount ? kind : 0];
    }
    const KeCorePtrArray<KeSceneNodeTransform>& GetTransformList() const { return m_transformList; }
    const KeCorePtrArray<KeSceneNodeBase>& GetWindowNodeList() const { return m_windowNodeList; }
    const KeCorePtrArray<KeSceneNodeWindow>& GetWindowList() const { return m_windowList; }
    unsigned int GetRenderListCapacity(unsigned int parity, unsigned int kind) const
    {
        return GetRenderList(parity, kind).GetCapacity();
    }

    unsigned int m_uUpdateRequested;

    static KeSceneRTTI ms_RTTI;

private:
    KeCoreArray<KeCoreRefPtr<KeSceneNodeRenderable>> m_renderLists[2][k_kindCount];
    KeCorePtrArray<KeSceneNodeTransform> m_transformList;
    KeCorePtrArray<KeSceneNodeBase> m_windowNodeList;
    KeCorePtrArray<KeSceneNodeWindow> m_windowList;
    KeSceneVisTree m_visTree;
};

void* new_KeSceneNodeScene();
