/*
 * Keeps the marks of each vehicle as an effect and gives each texture id one buffer to draw them
 * from. The game thread owns both collections; every new buffer is also announced by a queued
 * task, which enters it in a second map that the draw walks, so the render thread does not read
 * the game thread's map. Buffers and effects may be created in either order, because a new buffer
 * is sized from the effects present and a new effect re-sizes the buffers present.
 */
#include "engine/scene/KeSceneNodeSkidMarks.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/render/KeRenderManager.h"

KeSceneRTTI KeSceneNodeSkidMarks::ms_RTTI("KeSceneNodeSkidMarks", &KeSceneNodeRenderable::ms_RTTI,
                                          &new_KeSceneNodeSkidMarks);

void* new_KeSceneNodeSkidMarks()
{
    // The cast comes before the conversion to void*, so whoever receives the pointer can cast it
    // back to KeSceneNodeBase and to no other type.
    return static_cast<KeSceneNodeBase*>(KeCoreAllocator::New<KeSceneNodeSkidMarks>(KeSceneRTTIInit()));
}

KeSceneNodeSkidMarks::KeSceneNodeSkidMarks()
{
    Init();
}

KeSceneNodeSkidMarks::KeSceneNodeSkidMarks(const KeSceneRTTIInit& init) : KeSceneNodeRenderable(init)
{
    Init();
}

void KeSceneNodeSkidMarks::Init()
{
    if (!(m_uFlags & k_flagKeepName))
        SetNodeName("KeSceneNodeSkidMarks");
    m_iRenderLayer = k_renderLayer;
    // Cleared in the game copy and the render copy alike, so neither thread sees the flags set
    // after construction.
    m_uGameRenderFlags &= ~(k_flagShadowCast | k_flagBloomRender);
    m_uRenderFlags &= ~(k_flagShadowCast | k_flagBloomRender);
}

KeSceneNodeSkidMarks::~KeSceneNodeSkidMarks()
{
    // Effects go before the buffers because each was given the address of m_buffers when it was
    // created.
    for (unsigned int i = 0; i < m_effects.GetCount(); ++i)
        delete m_effects[i];
    // The render thread's map names the same buffers: every task that reads it
    // holds a reference on this node, so none is left to run.
    for (unsigned int i = 0; i < m_buffers.GetCount(); ++i)
        KeSceneEffectSkidMarksBuffer::DestroyAfterQueuedTasks(m_buffers[i].m_value);
}

KeSceneEffectSkidMarksBuffer* KeSceneNodeSkidMarks::FindBuffer(unsigned int textureId) const
{
    const auto* pair = m_buffers.Find(textureId);
    return pair ? pair->m_value : nullptr;
}

unsigned int KeSceneNodeSkidMarks::CreateBuffer(unsigned int textureId, KeRenderTexture* texture,
                                                KeRenderMaterial* material, unsigned int fullAlpha)
{
    // A known id keeps its buffer and is only built again with the new arguments. The render
    // thread already has that pointer, so no second message is sent.
    KeSceneEffectSkidMarksBuffer* buffer = FindBuffer(textureId);
    if (!buffer)
    {
        buffer = KeCoreAllocator::New<KeSceneEffectSkidMarksBuffer>();
        if (!buffer)
            return 0;
        // A buffer that did not get into the map would have no owner, so it is destroyed here.
        if (m_buffers.Insert(textureId, buffer) == 0xFFFFFFFFu)
        {
            KeSceneEffectSkidMarksBuffer::DestroyAfterQueuedTasks(buffer);
            return 0;
        }
        const AddBufferMsg message = {buffer, textureId};
        if (g_pRenderManager)
            g_pRenderManager->AddTaskRefPtr<KeSceneNodeSkidMarks, AddBufferMsg>(
                this, &KeSceneNodeSkidMarks::RenderThreadAddBuffer, &message, sizeof(message));
    }
    return buffer->Create(texture, material, CalculateMinNumVertsNeeded(), CalculateMinNumIndicesNeeded(), fullAlpha);
}

KeSceneEffectSkidMarks* KeSceneNodeSkidMarks::CreateSkidMarks(unsigned int wheels, unsigned int segments)
{
    KeSceneEffectSkidMarks* effect = new (std::nothrow) KeSceneEffectSkidMarks();
    // Add comes last in the chain, so an effect that failed is never in the list and can be
    // deleted here; deleting null does nothing.
    if (!effect || !effect->Create(wheels, &m_buffers, segments) || m_effects.Add(effect) == 0xFFFFFFFFu)
    {
        delete effect;
        return nullptr;
    }
    // Runs after the effect has joined m_effects, so the totals already count it.
    UpdateBuffersWithMinVerts(CalculateMinNumVertsNeeded(), CalculateMinNumIndicesNeeded());
    return effect;
}

unsigned int KeSceneNodeSkidMarks::CalculateMinNumVertsNeeded() const
{
    // Summed in 64 bits and capped: 0xFFFFFFF0 + 0x20 would wrap to 0x10 in 32 bits and ask for a
    // tiny buffer, whereas this returns 0xFFFFFFFF.
    uint64_t total = 0;
    for (unsigned int i = 0; i < m_effects.GetCount(); ++i)
        total += m_effects[i]->GetTotalVerts();
    return total > 0xFFFFFFFFull ? 0xFFFFFFFFu : unsigned(total);
}

unsigned int KeSceneNodeSkidMarks::CalculateMinNumIndicesNeeded() const
{
    uint64_t total = 0;
    for (unsigned int i = 0; i < m_effects.GetCount(); ++i)
        total += m_effects[i]->GetTotalIndices();
    return total > 0xFFFFFFFFull ? 0xFFFFFFFFu : unsigned(total);
}

void KeSceneNodeSkidMarks::UpdateBuffersWithMinVerts(unsigned int verts, unsigned int indices)
{
    for (unsigned int i = 0; i < m_buffers.GetCount(); ++i)
    {
        KeSceneEffectSkidMarksBuffer* buffer = m_buffers[i].m_value;
        // The buffer's own texture, material and alpha setting are handed back to it, so only the
        // sizes change.
        buffer->Create(buffer->GetTexture(), buffer->GetMaterial(), verts, indices, buffer->GetFullAlpha());
    }
}

void KeSceneNodeSkidMarks::OnUpdate()
{
    KeSceneNodeRenderable::OnUpdate();
    for (unsigned int i = 0; i < m_effects.GetCount(); ++i)
        m_effects[i]->Update(KeSceneNodeBase::ms_TimeStep);
}

void KeSceneNodeSkidMarks::RenderThreadAddBuffer(KeRenderContext&, AddBufferMsg* message)
{
    if (message && message->m_pBuffer)
        m_rtBuffers.Insert(message->m_uTextureId, message->m_pBuffer);
}

void KeSceneNodeSkidMarks::RenderThreadGatherRenderables(KeRenderContext&,
                                                         const KeSceneNodeRenderContext& renderContext) const
{
    for (unsigned int i = 0; i < renderContext.GetListCount(); ++i)
    {
        // Both bits are required: a mask of 0x13 is accepted, 0x10 alone is not. The 0 passed as
        // the pass is ignored by RenderThreadRender, which chooses its own.
        if ((renderContext.GetList(i).m_uPassMask & 0x12u) == 0x12u)
            renderContext.AddToList(i, KeSceneSortKey{m_iRenderLayer, 0.0f}, 0, this);
    }
}

void KeSceneNodeSkidMarks::RenderThreadRender(KeRenderContext& context, const KeSceneNodeRenderContext& renderContext,
                                              unsigned int) const
{
    // The pass is chosen once from the node's shadow flag and shared by all buffers.
    const unsigned int pass = renderContext.GetShaderPass((m_uRenderFlags & k_flagShadowReceive) ? 0.0f : -1.0f);
    for (unsigned int i = 0; i < m_rtBuffers.GetCount(); ++i)
        m_rtBuffers[i].m_value->RenderThreadRender(context, pass);
}
