#pragma once

#include "engine/core/KeCoreRefPtr.h"
#include "engine/scene/KeSceneNodeRenderable.h"
#include "engine/scene/KeSceneRTTI.h"

class KeUIControlBase;
class KeSceneNodeUIWalkGate;

// Shows a UI control tree as part of a view: on the game thread it runs the
// tree's update and render traversals each frame it is updated (enabled, in a
// traversed scene), which fill the renderer of the tree's canvas; on the render
// thread it draws that renderer in the overlay lists of whatever view gathers it.
//
// The control is held twice: the game-thread reference SetUINode sets, and the
// render-thread copy the queued task stores. The task holds the control counted
// until it has run, so a control replaced or dropped on the game thread right
// after SetUINode is never freed under the render thread.
//
// Owned through counted references like every node. Game thread: SetUINode,
// OnUpdate, SetUpdateEnabled. Render thread: the copy task, gather and draw.
class KeSceneNodeUI : public KeSceneNodeRenderable
{
public:
    // The pass-mask bit of the overlay lists.
    static constexpr unsigned int k_overlayListBit = 8;

    KeSceneNodeUI();
    // The renderable part and null references only; used by the type factory.
    explicit KeSceneNodeUI(const KeSceneRTTIInit&);
    ~KeSceneNodeUI() override;

    // Light choice, then (with a control and update enabled) the control tree's
    // update traversal with the scene time step and, while drawing is enabled,
    // its render traversal.
    void OnUpdate() override;
    // While the render copy exists: one entry (render layer, 0), data 0, in every
    // list in use whose pass mask shares a bit with the list mask.
    void RenderThreadGatherRenderables(KeRenderContext& context,
                                       const KeSceneNodeRenderContext& renderContext) const override;
    // Draws the renderer of the control's canvas (nothing without a canvas).
    void RenderThreadRender(KeRenderContext& context, const KeSceneNodeRenderContext& renderContext,
                            unsigned int sortData) const override;
    unsigned int GetDerivedFrom(const KeSceneRTTI& type) const override { return ms_RTTI.GetDerivedFrom(type); }
    const KeSceneRTTI* GetActualClassRTTI() const override { return &ms_RTTI; }

    // Game thread: the control tree to show (null shows nothing), and the task
    // that hands it to the render thread (stored at once without a render manager).
    void SetUINode(const KeCoreRefPtr<KeUIControlBase>& control);
    void RenderThreadCopyUINode(KeRenderContext& context, KeCoreRefPtr<KeUIControlBase> control);

    // 0 stops the traversals; the node is still gathered and its canvas drawn.
    void SetUpdateEnabled(unsigned int enabled) { m_uUpdateEnabled = enabled; }
    unsigned int GetUpdateEnabled() const { return m_uUpdateEnabled; }
    // 0 skips the render traversal alone, for an owner that knows its tree
    // would draw nothing this frame: the update traversal and its effects go
    // on, and the canvas draws an empty frame.
    void SetDrawEnabled(unsigned int enabled) { m_uDrawEnabled = enabled; }
    unsigned int GetDrawEnabled() const { return m_uDrawEnabled; }
    // The owner asked before each walk (null: every update walks); not owned.
    void SetWalkGate(KeSceneNodeUIWalkGate* gate) { m_pWalkGate = gate; }
    // Updates whose walk the gate skipped since the node was made.
    unsigned int GetSkippedWalks() const { return m_uSkippedWalks; }
    KeUIControlBase* GetUINode() const { return m_control.Get(); }
    KeUIControlBase* GetRenderUINode() const { return m_renderControl.Get(); }
    unsigned int GetListMask() const { return m_uListMask; }

    static KeSceneRTTI ms_RTTI;

private:
    KeCoreRefPtr<KeUIControlBase> m_control;
    KeCoreRefPtr<KeUIControlBase> m_renderControl;
    unsigned int m_uSecondMask; // kept; nothing reads it
    unsigned int m_uListMask;
    unsigned int m_uUpdateEnabled;
    unsigned int m_uDrawEnabled;
    KeSceneNodeUIWalkGate* m_pWalkGate;
    unsigned int m_uSkippedWalks;
};

void* new_KeSceneNodeUI();
