/*
 * Gives a node geometry and text that game code fills and the render thread draws as an overlay.
 * OnCreate makes the objects, queues their creation on the render thread and only then publishes
 * them through atomic pointers, retiring the ones they replace. The gather adds an entry while
 * either object exists, and the draw reads the pointers again. Objects are freed by a task queued
 * behind earlier work, or directly when no task can be queued.
 */
#include "engine/scene/KeSceneNodeRuntimePrims.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/core/KeMatrix4.h"
#include "engine/render/KeRenderDebugText.h"
#include "engine/render/KeRenderManager.h"
#include "engine/render/KeRenderRuntimePrimitive.h"

KeSceneRTTI KeSceneNodeRuntimePrims::ms_RTTI("KeSceneNodeRuntimePrims", &KeSceneNodeRenderable::ms_RTTI,
                                             &new_KeSceneNodeRuntimePrims);

void* new_KeSceneNodeRuntimePrims()
{
    return static_cast<KeSceneNodeBase*>(KeCoreAllocator::New<KeSceneNodeRuntimePrims>(KeSceneRTTIInit()));
}

namespace
{
// The task is handed the address of the stored pointer, hence the double pointer and the single
// dereference.
void RenderThreadDestroyText(KeRenderContext&, KeRenderDebugText** text)
{
    if (text)
        KeCoreAllocator::Delete(*text);
}

// Its creation or a draw may still be queued: the text goes after them.
void DestroyTextAfterQueuedTasks(KeRenderDebugText* text)
{
    if (!text)
        return;
    // Exactly one side frees the text: the task once it is queued, otherwise this call, since
    // nothing else would still hold the pointer.
    if (!g_pRenderManager || !g_pRenderManager->AddTaskStatic(&RenderThreadDestroyText, text))
        KeCoreAllocator::Delete(text);
}
} // namespace

KeSceneNodeRuntimePrims::KeSceneNodeRuntimePrims() : m_pRuntimePrimitive(nullptr), m_pDebugText(nullptr)
{
}

KeSceneNodeRuntimePrims::KeSceneNodeRuntimePrims(const KeSceneRTTIInit& init)
    : KeSceneNodeRenderable(init), m_pRuntimePrimitive(nullptr), m_pDebugText(nullptr)
{
}

KeSceneNodeRuntimePrims::~KeSceneNodeRuntimePrims()
{
    // The exchange takes the pointer out of the node, so it is handed on for destruction only
    // once.
    KeRenderRuntimePrimitive::DestroyAfterQueuedTasks(m_pRuntimePrimitive.exchange(nullptr));
    DestroyTextAfterQueuedTasks(m_pDebugText.exchange(nullptr));
}

unsigned int KeSceneNodeRuntimePrims::OnCreate(unsigned int capacity, unsigned int withText)
{
    KeRenderRuntimePrimitive* primitive = KeCoreAllocator::New<KeRenderRuntimePrimitive>();
    unsigned int created = primitive != nullptr;
    if (primitive)
    {
        KeRenderRuntimePrimitiveCreationParams params;
        params.m_capacity = capacity;
        params.m_grow = 0;
        // The primitive stays installed even if this fails; the failure shows only in the return
        // value.
        created =
            g_pRenderManager && g_pRenderManager->AddTaskCopy(primitive, &KeRenderRuntimePrimitive::RenderThreadCreate,
                                                              &params, sizeof(params));
    }
    // The release half of the exchange pairs with the acquire load in GetRuntimePrimitive, so a
    // thread that sees the pointer also sees the constructed object. After a failed allocation
    // primitive is null, and the old one is still retired.
    KeRenderRuntimePrimitive::DestroyAfterQueuedTasks(
        m_pRuntimePrimitive.exchange(primitive, std::memory_order_acq_rel));

    KeRenderDebugText* text = nullptr;
    if (withText)
    {
        text = KeCoreAllocator::New<KeRenderDebugText>();
        unsigned int textCapacity = k_textCapacity;
        const unsigned int queued = text && g_pRenderManager &&
                                    g_pRenderManager->AddTaskCopy(text, &KeRenderDebugText::RenderThreadCreate,
                                                                  &textCapacity, sizeof(textCapacity));
        created = created && queued;
    }
    // Also runs without withText: the null text then replaces, and so removes, the text of an
    // earlier OnCreate.
    DestroyTextAfterQueuedTasks(m_pDebugText.exchange(text, std::memory_order_acq_rel));
    return created;
}

void KeSceneNodeRuntimePrims::RenderThreadGatherRenderables(KeRenderContext&,
                                                            const KeSceneNodeRenderContext& renderContext) const
{
    if (renderContext.m_uPass != KeSceneNodeRenderContext::PASS_VIEW || (!GetRuntimePrimitive() && !GetDebugText()))
        return;
    // The depth is constant, so only the layer orders these nodes. A list takes the entry when its
    // mask contains bit 8: mask 12 does, mask 4 does not.
    const KeSceneSortKey key = {m_iRenderLayer, 0.0f};
    renderContext.AddToListsWithAllBits(k_overlayListBit, key, 0, this);
}

void KeSceneNodeRuntimePrims::RenderThreadRender(KeRenderContext& context,
                                                 const KeSceneNodeRenderContext& renderContext, unsigned int) const
{
    // Set before both draws, which would otherwise use the matrix left by whatever was drawn
    // before.
    if (g_pRenderManager)
        g_pRenderManager->RenderThreadSetWorldMatrix(context, KeMatrix4Identity);
    // Each pointer is loaded once into a local, so the test and the call use the same object even
    // if OnCreate swaps it in between.
    if (KeRenderRuntimePrimitive* primitive = GetRuntimePrimitive())
        primitive->RenderThreadRender(context, renderContext.m_uPass);
    if (KeRenderDebugText* text = GetDebugText())
        text->RenderThreadRender(context);
}
