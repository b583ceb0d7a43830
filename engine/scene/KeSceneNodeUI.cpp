/*
 * Runs a UI control tree from a scene node, with one reference to the tree for each thread.
 * OnUpdate walks the tree through the game-thread reference, while gathering and drawing test only
 * the render-thread one, which SetUINode fills through a queued task. The two may therefore differ
 * until that task has run.
 */
#include "engine/scene/KeSceneNodeUI.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/render/KeRenderManager.h"
#include "engine/scene/KeSceneNodeUIWalkGate.h"
#include "engine/ui/KeUIControlBase.h"
#include "engine/ui/KeUIControlCanvas.h"
#include "engine/ui/KeUIRenderer.h"

KeSceneRTTI KeSceneNodeUI::ms_RTTI("KeSceneNodeUI", &KeSceneNodeRenderable::ms_RTTI, &new_KeSceneNodeUI);

void* new_KeSceneNodeUI()
{
    return static_cast<KeSceneNodeBase*>(KeCoreAllocator::New<KeSceneNodeUI>(KeSceneRTTIInit()));
}

KeSceneNodeUI::KeSceneNodeUI()
    : m_uSecondMask(k_overlayListBit), m_uListMask(k_overlayListBit), m_uUpdateEnabled(1), m_uDrawEnabled(1),
      m_pWalkGate(nullptr), m_uSkippedWalks(0)
{
    if (!(m_uFlags & k_flagKeepName))
        SetNodeName("KeSceneNodeUI");
}

// Unlike the default constructor, this one gives the node no name.
KeSceneNodeUI::KeSceneNodeUI(const KeSceneRTTIInit& init)
    : KeSceneNodeRenderable(init), m_uSecondMask(k_overlayListBit), m_uListMask(k_overlayListBit),
      m_uUpdateEnabled(1), m_uDrawEnabled(1), m_pWalkGate(nullptr), m_uSkippedWalks(0)
{
}

KeSceneNodeUI::~KeSceneNodeUI()
{
}

void KeSceneNodeUI::OnUpdate()
{
    KeSceneNodeRenderable::OnUpdate();
    if (!m_control || !m_uUpdateEnabled)
        return;
    // The gate is asked only when a walk would otherwise run, so the count leaves out updates that
    // had no control or were switched off. A skipped walk runs neither traversal.
    if (m_pWalkGate && !m_pWalkGate->GetWalkNeeded())
    {
        ++m_uSkippedWalks;
        return;
    }
    m_control->StartTraverseUpdate(KeSceneNodeBase::ms_TimeStep);
    if (m_uDrawEnabled)
        m_control->StartTraverseRender();
}

void KeSceneNodeUI::SetUINode(const KeCoreRefPtr<KeUIControlBase>& control)
{
    m_control = control;
    if (g_pRenderManager)
        g_pRenderManager->AddTaskRefPtr<KeSceneNodeUI, KeUIControlBase>(this, &KeSceneNodeUI::RenderThreadCopyUINode,
                                                                        control);
    else
        m_renderControl = control;
}

void KeSceneNodeUI::RenderThreadCopyUINode(KeRenderContext&, KeCoreRefPtr<KeUIControlBase> control)
{
    m_renderControl = control;
}

void KeSceneNodeUI::RenderThreadGatherRenderables(KeRenderContext&,
                                                  const KeSceneNodeRenderContext& renderContext) const
{
    if (!m_renderControl)
        return;
    const KeSceneSortKey key = {m_iRenderLayer, 0.0f};
    for (unsigned int i = 0; i < renderContext.m_uListCount && i < KeSceneNodeRenderContext::k_maxLists; ++i)
    {
        // One shared bit is enough: with the list mask at 8, a list with pass mask 0xC takes the
        // node and one with 0x4 does not.
        if (renderContext.GetList(i).m_uPassMask & m_uListMask)
            renderContext.AddToList(i, key, 0, this);
    }
}

void KeSceneNodeUI::RenderThreadRender(KeRenderContext& context, const KeSceneNodeRenderContext&, unsigned int) const
{
    if (!m_renderControl)
        return;
    if (KeUIControlCanvas* canvas = m_renderControl->GetCanvas())
        canvas->GetRenderer().RenderThreadRender(context);
}
