/*
 * Keeps a set of blob shadows and draws them through one triangle buffer per texture. CreateShadow
 * finds or makes the buffer and ties a new shadow to it; each window update then resets the
 * buffers, updates the shadows and submits the buffers. The node owns the shadows and holds
 * counted references on the buffers. The render thread draws from its own list, m_rtBuffers, which
 * a task extends whenever a buffer is made.
 */
#include "engine/scene/KeSceneNodeBlobShadow.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/render/KeRenderManager.h"

#include <new>

KeSceneRTTI KeSceneNodeBlobShadow::ms_RTTI("KeSceneNodeBlobShadow", &KeSceneNodeRenderable::ms_RTTI,
                                           &new_KeSceneNodeBlobShadow);

void* new_KeSceneNodeBlobShadow()
{
    return static_cast<KeSceneNodeBase*>(KeCoreAllocator::New<KeSceneNodeBlobShadow>(KeSceneRTTIInit()));
}

KeSceneNodeBlobShadow::KeSceneNodeBlobShadow()
{
    Init();
}

KeSceneNodeBlobShadow::KeSceneNodeBlobShadow(const KeSceneRTTIInit& init) : KeSceneNodeRenderable(init)
{
    Init();
}

void KeSceneNodeBlobShadow::Init()
{
    if (!(m_uFlags & k_flagKeepName))
        SetNodeName("KeSceneNodeBlobShadow");
    m_iRenderLayer = k_renderLayer;
    // Only these three flags are cleared, in both the game's and the render thread's copy; other
    // flags keep their values.
    const unsigned int off = k_flagShadowCast | k_flagCubeMapRender | k_flagBloomRender;
    m_uGameRenderFlags &= ~off;
    m_uRenderFlags &= ~off;
}

KeSceneNodeBlobShadow::~KeSceneNodeBlobShadow()
{
    // The shadows go before the buffers they were built on.
    for (unsigned int i = 0; i < m_shadows.GetCount(); ++i)
        delete m_shadows[i];
    // The render thread's list names the same buffers: every task that reads it
    // holds a reference on this node, so none is left to run.
    for (unsigned int i = 0; i < m_buffers.GetCount(); ++i)
        m_buffers[i].m_value->Destroy();
}

KeSceneEffectBlobShadowBuffer* KeSceneNodeBlobShadow::FindBuffer(KeRenderTexture* texture) const
{
    const auto* pair = m_buffers.Find(texture);
    return pair ? pair->m_value.Get() : nullptr;
}

KeSceneEffectBlobShadow* KeSceneNodeBlobShadow::CreateShadow(const Params& params)
{
    KeSceneEffectBlobShadowBuffer* buffer = FindBuffer(params.m_pTexture);
    if (!buffer)
    {
        KeCoreRefPtr<KeSceneEffectBlobShadowBuffer> made(KeCoreAllocator::New<KeSceneEffectBlobShadowBuffer>());
        if (!made || m_buffers.Insert(params.m_pTexture, made) == 0xFFFFFFFFu)
            return nullptr;
        // The map now holds its own reference, so the raw pointer stays valid after made goes out
        // of scope. If a later step fails, the buffer remains and the next request for this
        // texture uses it.
        buffer = made.Get();
        if (g_pRenderManager)
            g_pRenderManager->AddTaskRefPtr<KeSceneNodeBlobShadow, KeSceneEffectBlobShadowBuffer*>(
                this, &KeSceneNodeBlobShadow::RenderThreadAddBuffer, &buffer, sizeof(buffer));
    }
    // Shadows sharing a texture share the buffer, sized by the largest request.
    buffer->Create(params.m_pTexture, params.m_uBufferSize, 1, 0);

    KeSceneEffectBlobShadow* shadow = new (std::nothrow) KeSceneEffectBlobShadow(buffer);
    if (!shadow)
        return nullptr;
    // The upper corner is passed first: centre 10 and half extent 2 give 12, then 8.
    shadow->SetSize(params.m_centre + params.m_halfExtent, params.m_centre - params.m_halfExtent, params.m_fDepth);
    shadow->SetCollisionData(params.m_uCollisionType, params.m_uCollisionFlags, params.m_uCategoryMask);
    if (m_shadows.Add(shadow) == 0xFFFFFFFFu)
    {
        delete shadow;
        return nullptr;
    }
    // The node keeps ownership, so the caller must release the shadow through DestroyShadow and
    // not delete it.
    return shadow;
}

void KeSceneNodeBlobShadow::DestroyShadow(KeSceneEffectBlobShadow* shadow)
{
    // Only the address is compared, so a null or already destroyed shadow that is not in the list
    // is ignored. The texture's buffer is kept for other shadows.
    if (m_shadows.Find(shadow) == 0xFFFFFFFFu)
        return;
    m_shadows.Remove(shadow);
    delete shadow;
}

void KeSceneNodeBlobShadow::OnUpdateFromWindow(KeSceneNodeCamera* camera)
{
    OnUpdate();
    // All buffers are reset before the first shadow updates. Resetting inside the shadow loop
    // would discard what earlier shadows of the same texture had added.
    for (unsigned int i = 0; i < m_buffers.GetCount(); ++i)
        m_buffers[i].m_value->ResetTris();
    for (unsigned int i = 0; i < m_shadows.GetCount(); ++i)
        m_shadows[i]->Update(camera);
    for (unsigned int i = 0; i < m_buffers.GetCount(); ++i)
        m_buffers[i].m_value->SubmitVerts();
}

void KeSceneNodeBlobShadow::RenderThreadAddBuffer(KeRenderContext&, KeSceneEffectBlobShadowBuffer** buffer)
{
    // The check for duplicates keeps a buffer from being drawn twice in one pass.
    if (buffer && *buffer && m_rtBuffers.Find(*buffer) == 0xFFFFFFFFu)
        m_rtBuffers.Add(*buffer);
}

void KeSceneNodeBlobShadow::RenderThreadGatherRenderables(KeRenderContext&,
                                                          const KeSceneNodeRenderContext& renderContext) const
{
    for (unsigned int i = 0; i < renderContext.GetListCount(); ++i)
    {
        // Both bits are needed: masks 0x12 and 0x16 qualify, 0x10 alone does not.
        if ((renderContext.GetList(i).m_uPassMask & 0x12u) == 0x12u)
            renderContext.AddToList(i, KeSceneSortKey{m_iRenderLayer, 0.0f}, 0, this);
    }
}

void KeSceneNodeBlobShadow::RenderThreadRender(KeRenderContext& context, const KeSceneNodeRenderContext&,
                                               unsigned int) const
{
    // The pass number is ignored because the gather only ever adds pass 0, which covers all
    // buffers.
    for (unsigned int i = 0; i < m_rtBuffers.GetCount(); ++i)
        m_rtBuffers[i]->RenderThreadRender(context);
}
