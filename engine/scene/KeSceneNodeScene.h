#pragma once

#include "engine/core/KeCoreArray.h"
#include "engine/core/KeCorePtrArray.h"
#include "engine/scene/KeSceneNodeBase.h"

class KeSceneNodeRenderable;
class KeSceneNodeTransform;

// The root of a scene and the place a frame's traversal leaves its results: the
// render lists of each frame parity (what the render thread draws), the nodes
// whose world transform must be recomputed, and the nodes updated per view of a
// window. A scene is always its own scene: hung under another scene's node it
// neither joins that scene nor hands it to its children.
//
// This build keeps the lists and the traversal only; the light collector base,
// the visibility tree and the scene manager's registry come with those parts.
//
// Game thread, except the render lists of the render parity, which scene tasks
// read on the render thread while the game thread builds the other parity.
class KeSceneNodeScene : public KeSceneNodeBase
{
public:
    static constexpr unsigned int k_kindAll = 0;
    static constexpr unsigned int k_kindShadowCasters = 1;
    static constexpr unsigned int k_kindCubeMap = 2;
    static constexpr unsigned int k_kindCount = 3;
    static constexpr unsigned int k_reservedEntries = 64;

    // Reserves 64 entries in each of the six render lists (fewer when that fails).
    KeSceneNodeScene();
    // Members only: no reserved room.
    explicit KeSceneNodeScene(const KeSceneRTTIInit&);
    ~KeSceneNodeScene() override;

    // Empties the window-node and transform lists and the render lists of the
    // parity being built, then the base traversal refills them.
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

    unsigned int m_uUpdateRequested;

    static KeSceneRTTI ms_RTTI;

private:
    KeCoreArray<KeCoreRefPtr<KeSceneNodeRenderable>> m_renderLists[2][k_kindCount];
    KeCorePtrArray<KeSceneNodeTransform> m_transformList;
    KeCorePtrArray<KeSceneNodeBase> m_windowNodeList;
};

void* new_KeSceneNodeScene();
