#pragma once

// Bodies of KeSceneEffectDecalBuffer; included at the end of its header.

#include "engine/core/KeCoreAllocator.h"
#include "engine/render/KeRenderManager.h"
#include "engine/render/KeRenderPrimitive.h"
#include "engine/render/KeRenderVertexStreamLock.h"
#include "engine/render/eKeRenderPrimitiveType.h"

#include <cstring>

template <class T>
KeSceneEffectDecalBuffer<T>::KeSceneEffectDecalBuffer()
    : m_verticesWritten(0), m_capacityTris(0), m_dynamic(0), m_blend(), m_pWrite(nullptr)
{
}

template <class T>
KeSceneEffectDecalBuffer<T>::~KeSceneEffectDecalBuffer()
{
    m_texture = nullptr;
    m_material = nullptr;
    m_stream = nullptr;
    m_declaration = nullptr;
}

template <class T>
unsigned int KeSceneEffectDecalBuffer<T>::Create(KeRenderTexture* texture, KeRenderVertexDeclaration* declaration,
                                                 KeRenderMaterial* material, unsigned int capacityTris,
                                                 KeRenderBlendState blend, unsigned int dynamic)
{
    m_material = material ? material->Instance() : KeCoreRefPtr<KeRenderMaterial>();
    m_texture = texture;
    m_declaration = declaration;
    m_capacityTris = capacityTris < k_maxTriangles ? capacityTris : k_maxTriangles;
    m_dynamic = dynamic;
    m_blend = blend;
    if (!m_material || !g_pRenderManager)
        return 0;
    return g_pRenderManager->AddTask(this, &KeSceneEffectDecalBuffer::RenderThreadInit);
}

template <class T>
unsigned int KeSceneEffectDecalBuffer<T>::QueueReset()
{
    return g_pRenderManager ? g_pRenderManager->AddTask(this, &KeSceneEffectDecalBuffer::RenderThreadResetTris) : 0u;
}

template <class T>
unsigned int KeSceneEffectDecalBuffer<T>::QueueSubmit()
{
    return g_pRenderManager ? g_pRenderManager->AddTask(this, &KeSceneEffectDecalBuffer::RenderThreadSubmitTris) : 0u;
}

template <class T>
T* KeSceneEffectDecalBuffer<T>::OpenUpdate(unsigned int count)
{
    if (!g_pRenderManager || count == 0)
        return nullptr;
    const uint64_t bytes = uint64_t(sizeof(DecalUpdateMessage)) + uint64_t(count) * sizeof(T);
    if (bytes > 0x7FFFFFFFu)
        return nullptr;
    // A refused task holds nothing; the caller skips the batch rather than write
    // through a null message.
    DecalUpdateMessage* message =
        g_pRenderManager->OpenTask(this, &KeSceneEffectDecalBuffer::RenderThreadCreateTris, uint32_t(bytes));
    if (!message)
        return nullptr;
    T* vertices = reinterpret_cast<T*>(message + 1);
    message->m_count = count;
    message->m_pad = 0;
    message->m_pVertices = vertices;
    return vertices;
}

template <class T>
void KeSceneEffectDecalBuffer<T>::CloseUpdate(T* vertices, unsigned int written)
{
    if (!vertices || !g_pRenderManager)
        return;
    DecalUpdateMessage* message = reinterpret_cast<DecalUpdateMessage*>(vertices) - 1;
    if (written < message->m_count)
        message->m_count = written;
    g_pRenderManager->CloseTask();
}

template <class T>
void KeSceneEffectDecalBuffer<T>::DestroyAfterQueuedTasks(KeSceneEffectDecalBuffer* buffer)
{
    if (!buffer)
        return;
    // The tasks queued on the buffer hold no reference: the release must come
    // after them in the queue. If even this task is refused the buffer is kept
    // (a leak) rather than freed under a task that may still run.
    if (!g_pRenderManager)
        KeCoreAllocator::Delete(buffer);
    else
        g_pRenderManager->AddTaskStatic(&KeSceneEffectDecalBuffer::RenderThreadDestroy, buffer);
}

template <class T>
void KeSceneEffectDecalBuffer<T>::RenderThreadDestroy(KeRenderContext&, KeSceneEffectDecalBuffer** buffer)
{
    if (buffer)
        KeCoreAllocator::Delete(*buffer);
}

template <class T>
void KeSceneEffectDecalBuffer<T>::RenderThreadInit(KeRenderContext& context)
{
    if (m_pWrite && m_stream)
        m_stream->RenderThreadUnlock(context, 0xFFFFFFFFu);
    m_pWrite = nullptr;

    KeRenderVertexStreamPacket packet;
    packet.m_vertexCount = m_capacityTris * 3u;
    packet.m_stride = m_declaration ? m_declaration->RenderThreadGetStride(context, 0) : 0u;
    packet.m_dynamic = m_dynamic;
    if (packet.m_stride != sizeof(T))
        return;
    KeCoreRefPtr<KeRenderVertexStream> stream(KeCoreAllocator::New<KeRenderVertexStream>());
    if (!stream || !stream->RenderThreadCreate(context, &packet))
        return;
    m_stream = stream;

    if (m_material)
    {
        for (unsigned int pass = 0; pass < m_material->GetPassCount(); ++pass)
            m_material->SetPassState(pass, m_blend);
        KeRenderSamplerState sampler;
        sampler.m_packed = 0x1492u; // clamp both ways, linear, no mip filtering
        sampler.m_colour = KeRenderSamplerState::k_white;
        m_material->SetSamplerState(0, sampler);
        if (m_material->GetTexture(0) != m_texture.Get())
            m_material->SetTexture(0, m_texture.Get());
    }
    RenderThreadResetTris(context);
}

template <class T>
void KeSceneEffectDecalBuffer<T>::RenderThreadResetTris(KeRenderContext& context)
{
    m_verticesWritten = 0;
    if (m_pWrite || !m_stream)
        return;
    KeRenderVertexStreamLock lock;
    if (m_stream->RenderThreadLock(context, 0, 0xFFFFFFFFu, lock))
        m_pWrite = reinterpret_cast<T*>(lock.m_pData);
}

template <class T>
void KeSceneEffectDecalBuffer<T>::RenderThreadCreateTris(KeRenderContext&, DecalUpdateMessage* message)
{
    if (!m_pWrite || !message || message->m_count == 0 || !message->m_pVertices || !m_stream)
        return;
    const uint32_t room = m_stream->GetPacket().m_vertexCount - m_verticesWritten;
    const uint32_t n = message->m_count < room ? message->m_count : room;
    if (n == 0)
        return;
    std::memcpy(static_cast<void*>(m_pWrite + m_verticesWritten), message->m_pVertices, size_t(n) * sizeof(T));
    m_verticesWritten += n;
}

template <class T>
void KeSceneEffectDecalBuffer<T>::RenderThreadSubmitTris(KeRenderContext& context)
{
    if (m_pWrite && m_stream)
        m_stream->RenderThreadUnlock(context, m_verticesWritten);
    m_pWrite = nullptr;
}

template <class T>
void KeSceneEffectDecalBuffer<T>::RenderThreadRender(KeRenderContext& context, unsigned int pass,
                                                     const KeMatrix4* world) const
{
    if (m_verticesWritten == 0 || !m_stream || !g_pRenderManager)
        return;
    g_pRenderManager->RenderThreadSetWorldMatrix(context, world ? *world : KeMatrix4Identity);
    KeRenderPrimitive primitive;
    primitive.m_type = eKeRenderPrimitiveType_Triangles;
    primitive.m_material = m_material;
    primitive.m_declaration = m_declaration;
    primitive.m_vertexStreams[0] = m_stream;
    primitive.m_vertexCount = m_verticesWritten;
    primitive.m_drawCount = m_verticesWritten;
    primitive.RenderThreadRender(context, pass);
}
