#include "engine/scene/KeSceneNodeScene.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/render/KeRenderManager.h"
#include "engine/scene/KeSceneManager.h"
#include "engine/scene/KeSceneNodeRenderable.h"
#include "engine/scene/KeSceneNodeTransform.h"

KeSceneRTTI KeSceneNodeScene::ms_RTTI("KeSceneNodeScene", &KeSceneNodeLightCollector::ms_RTTI,
                                      &new_KeSceneNodeScene);

void* new_KeSceneNodeScene()
{
    return static_cast<KeSceneNodeBase*>(KeCoreAllocator::New<KeSceneNodeScene>(KeSceneRTTIInit()));
}

KeSceneNodeScene::KeSceneNodeScene() : m_uUpdateRequested(0)
{
    for (auto& parityLists : m_renderLists)
    {
        for (auto& list : parityLists)
            list.GrowTo(k_reservedEntries);
    }
    SetBaseScene(this);
    if (g_pKeSceneManager)
        g_pKeSceneManager->RegisterScene(this);
}

KeSceneNodeScene::KeSceneNodeScene(const KeSceneRTTIInit& init)
    : KeSceneNodeLightCollector(init), m_uUpdateRequested(0)
{
}

KeSceneNodeScene::~KeSceneNodeScene()
{
    // A scene outliving the manager simply has nobody to leave.
    if (g_pKeSceneManager)
        g_pKeSceneManager->UnRegisterScene(this);
}

void KeSceneNodeScene::TraverseUpdate()
{
    m_windowList.RemoveAll();
    m_transformList.RemoveAll();
    m_windowNodeList.RemoveAll();
    const unsigned int renderParity = g_pRenderManager ? (g_pRenderManager->GetParity() & 1u) : 0u;
    ClearRenderLists(renderParity == 0 ? 1u : 0u);
    KeSceneNodeBase::TraverseUpdate();
}

void KeSceneNodeScene::ClearRenderLists(unsigned int parity)
{
    for (auto& list : m_renderLists[parity & 1u])
        list.RemoveAll();
}

unsigned int KeSceneNodeScene::AddToRenderList(unsigned int parity, unsigned int kind, KeSceneNodeRenderable* renderable)
{
    if (kind >= k_kindCount || !renderable)
        return 0;
    return m_renderLists[parity & 1u][kind].Add(KeCoreRefPtr<KeSceneNodeRenderable>(renderable)) != 0xFFFFFFFFu;
}

unsigned int KeSceneNodeScene::AddToTransformList(KeSceneNodeTransform* node)
{
    return node ? m_transformList.Add(node) : 0u;
}

unsigned int KeSceneNodeScene::AddToWindowNodeList(KeSceneNodeBase* node)
{
    return node ? m_windowNodeList.Add(node) : 0u;
}

unsigned int KeSceneNodeScene::AddToWindowList(KeSceneNodeWindow* window)
{
    return window ? m_windowList.Add(window) : 0u;
}

namespace
{
unsigned int IsMarked(const KeSceneNodeTransform& node)
{
    return node.GetWorldDirty() | node.GetTransformChanged();
}

// Recomputes node and every enabled transform below it, parents first.
void UpdateSubtree(KeSceneNodeBase* node)
{
    if (node->GetDerivedFrom(KeSceneNodeTransform::ms_RTTI))
        static_cast<KeSceneNodeTransform*>(node)->OnUpdateWorldTransform();
    for (KeSceneNodeBase* child = node->GetFirstChild(); child; child = child->GetNextSibling())
    {
        if (child->IsEnabled())
            UpdateSubtree(child);
    }
}
} // namespace

void KeSceneNodeScene::UpdateWorldTransforms()
{
    // The list holds children before their parents (the traversal visits them
    // first), and a node marks itself only from its direct transform parent. Taken
    // in list order, a child would be placed from its parent's previous world
    // transform and a grandchild not at all, and both would then stay behind
    // until the next move. So each marked node is recomputed from its outermost
    // marked ancestor downwards, with its whole subtree; nodes already done this
    // way have their marks cleared and are skipped when the list reaches them.
    for (unsigned int i = 0; i < m_transformList.GetCount(); ++i)
    {
        KeSceneNodeTransform* node = m_transformList[i];
        if (!IsMarked(*node))
            continue;
        KeSceneNodeBase* top = node;
        for (KeSceneNodeBase* p = node->GetParent(); p && p->GetScene() == this; p = p->GetParent())
        {
            if (!p->IsEnabled())
                break;
            if (p->GetDerivedFrom(KeSceneNodeTransform::ms_RTTI) && IsMarked(*static_cast<KeSceneNodeTransform*>(p)))
                top = p;
        }
        UpdateSubtree(top);
    }
}
