#include "engine/scene/KeSceneNodeRuntimePrims.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/core/KeMatrix4.h"
#include "engine/render/KeRenderManager.h"
#include "engine/render/KeRenderRuntimePrimitive.h"

KeSceneRTTI KeSceneNodeRuntimePrims::ms_RTTI("KeSceneNodeRuntimePrims", &KeSceneNodeRenderable::ms_RTTI,
                                             &new_KeSceneNodeRuntimePrims);

void* new_KeSceneNodeRuntimePrims()
{
    return static_cast<KeSceneNodeBase*>(KeCoreAllocator::New<KeSceneNodeRuntimePrims>(KeSceneRTTIInit()));
}

KeSceneNodeRuntimePrims::KeSceneNodeRuntimePrims() : m_pRuntimePrimitive(nullptr)
{
}

KeSceneNodeRuntimePrims::KeSceneNodeRuntimePrims(const KeSceneRTTIInit& init)
    : KeSceneNodeRenderable(init), m_pRuntimePrimitive(nullptr)
{
}

KeSceneNodeRuntimePrims::~KeSceneNodeRuntimePrims()
{
    KeRenderRuntimePrimitive::DestroyAfterQueuedTasks(m_pRuntimePrimitive.exchange(nullptr));
}

unsigned int KeSceneNodeRuntimePrims::OnCreate(unsigned int capacity, unsigned int)
{
    KeRenderRuntimePrimitive* primitive = KeCoreAllocator::New<KeRenderRuntimePrimitive>();
    unsigned int created = primitive != nullptr;
    if (primitive)
    {
        KeRenderRuntimePrimitiveCreationParams params;
        params.m_capacity = capacity;
        params.m_grow = 0;
        created =
            g_pRenderManager && g_pRenderManager->AddTaskCopy(primitive, &KeRenderRuntimePrimitive::RenderThreadCreate,
                                                              &params, sizeof(params));
    }
    KeRenderRuntimePrimitive::DestroyAfterQueuedTasks(
        m_pRuntimePrimitive.exchange(primitive, std::memory_order_acq_rel));
    return created;
}

void KeSceneNodeRuntimePrims::RenderThreadGatherRenderables(KeRenderContext&,
                                                            const KeSceneNodeRenderContext& renderContext) const
{
    if (renderContext.m_uPass != KeSceneNodeRenderContext::PASS_VIEW || !GetRuntimePrimitive())
        return;
    const KeSceneSortKey key = {m_iRenderLayer, 0.0f};
    renderContext.AddToListsWithAllBits(k_overlayListBit, key, 0, this);
}

void KeSceneNodeRuntimePrims::RenderThreadRender(KeRenderContext& context,
                                                 const KeSceneNodeRenderContext& renderContext, unsigned int) const
{
    if (g_pRenderManager)
        g_pRenderManager->RenderThreadSetWorldMatrix(context, KeMatrix4Identity);
    if (KeRenderRuntimePrimitive* primitive = GetRuntimePrimitive())
        primitive->RenderThreadRender(context, renderContext.m_uPass);
}
