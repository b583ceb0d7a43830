#pragma once

#include "engine/core/KeCoreArray.h"
#include "engine/core/KeCoreRefPtr.h"
#include "engine/render/KeRenderVertexDeclaration.h"
#include "engine/scene/KeSceneNodeRenderable.h"
#include "game/track/TrackSideObjectsSection.h"
#include "game/track/TrackSideObjectsSectionDecals.h"

class KeSceneNodeBillBoardData;
class KeSceneNodeBillBoardRenderable;
class KeSceneNodeCamera;
class KeSceneNodeWindow;

// What of a stage's side objects the scene sees: the placed entities as its
// children, and the decals and shadows of every section drawn through the
// shared per-texture buffers, refilled for each view.
//
// Made empty by the side-object node and filled once by its FinishCreate on
// the track-load thread; the track adds it to and removes it from the scene.
// The view update (OnUpdateFromWindow, for the window the node is bound to)
// runs on the game thread; RenderThread... on the render thread. The sections
// are released only behind the render work already queued, because full-
// opacity decals reach the render thread as pointers into them.
class TrackSideObjectsDrawNode : public KeSceneNodeRenderable
{
public:
    // Sort key of the decals among the opaque draws: after the ground.
    static constexpr int k_SORT_KEY = -10;

    TrackSideObjectsDrawNode();
    ~TrackSideObjectsDrawNode() override;

    // Track-load thread: keeps section, and its entities become children.
    void AddSection(TrackSideObjectsSection& section);
    // Track-load thread, after the sections: the billboards of every section
    // as one data set, with its renderer; both become children.
    void SetBillboards(KeSceneNodeBillBoardData& data);
    // The window whose camera refills the decals and sorts the billboards.
    void BindWindow(KeSceneNodeWindow* window);
    KeSceneNodeBillBoardData* GetBillboards() const { return m_billboards.Get(); }
    // The race's settings: whether the sections' entities cast into the shadow
    // map, and whether those that asked for it are drawn into cube maps.
    // Applied on the render thread (at once without a render manager).
    void SetAllowShadowMapCast(unsigned int allow);
    void SetAllowInCubemap(unsigned int allow);
    void RenderThreadSetAllowShadowMapCast(KeRenderContext& context, unsigned int* allow);
    void RenderThreadSetAllowInCubemap(KeRenderContext& context, unsigned int* allow);

    void OnUpdate() override {}
    void OnUpdateFromWindow(KeSceneNodeCamera* camera) override;
    void RenderThreadGatherRenderables(KeRenderContext& context,
                                       const KeSceneNodeRenderContext& renderContext) const override;
    void RenderThreadRender(KeRenderContext& context, const KeSceneNodeRenderContext& renderContext,
                            unsigned int data) const override;
    void RenderThreadCreate(KeRenderContext& context);

    TrackSideObjectsSectionDecals& GetDecals() { return *m_pDecals; }
    unsigned int GetSectionCount() const { return m_sections.GetCount(); }

private:
    static void RenderThreadRelease(KeRenderContext& context, KeCoreArray<KeCoreRefPtr<TrackSideObjectsSection>>** held);

    TrackSideObjectsSectionDecals* m_pDecals;  // owned; its buffers outlive queued work on their own
    KeCoreRefPtr<KeRenderVertexDeclaration> m_declaration;
    KeCoreArray<KeCoreRefPtr<TrackSideObjectsSection>> m_sections;
    KeCoreRefPtr<KeSceneNodeBillBoardData> m_billboards;
    KeCoreRefPtr<KeSceneNodeBillBoardRenderable> m_billboardRenderer;
    unsigned int m_inPlaceSent;  // some view sent stored vertices
};
