/*
 * Keeps a dynamic vertex stream and a material for one triangle-list draw. Create and Reserve
 * store values and queue tasks; RenderThreadCreate adapts the material's declaration first,
 * because RenderThreadReserve makes a stream only when the declaration's stride equals the vertex
 * size. An upload goes through RenderThreadGetVerts and RenderThreadReturnVerts, and
 * RenderThreadRender then draws the count that RenderThreadGetVerts recorded. A draw count of zero
 * is the shared sign that there is nothing to draw.
 */
#include "engine/particle/KeParticleRenderBuffer.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/core/KeMatrix4.h"
#include "engine/particle/KeParticleVertex_PosColNormUvUv.h"
#include "engine/render/KeRenderManager.h"
#include "engine/render/KeRenderPrimitive.h"
#include "engine/render/KeRenderVertexDeclaration.h"
#include "engine/render/KeRenderVertexDeclarationPacket.h"
#include "engine/render/KeRenderVertexStreamLock.h"
#include "engine/render/eKeRenderPrimitiveType.h"

namespace
{
// Bit 21 of the low state word: destination alpha writes.
constexpr uint32_t k_alphaWriteBit = 1u << 21;
} // namespace

template <class V>
KeParticleRenderBuffer<V>::KeParticleRenderBuffer() : m_drawCount(0), m_reserved(0)
{
}

template <class V>
KeParticleRenderBuffer<V>::~KeParticleRenderBuffer()
{
    // Releases the stream before the material; member destruction alone would go the other way
    // round, as m_material is declared last.
    m_stream = nullptr;
    m_material = nullptr;
}

template <class V>
void KeParticleRenderBuffer<V>::Create(KeRenderMaterial* material, unsigned int count)
{
    m_material = material;
    // Queued ahead of the Reserve task: widening can change the stride that RenderThreadReserve
    // compares with sizeof(V), so the reverse order could leave the buffer without a stream.
    if (g_pRenderManager)
        g_pRenderManager->AddTask(this, &KeParticleRenderBuffer::RenderThreadCreate);
    Reserve(count);
}

template <class V>
void KeParticleRenderBuffer<V>::Reserve(unsigned int count)
{
    if (count <= m_reserved)
        return;
    // Six vertices a sprite; past this the stream's byte size would not fit 32 bits.
    const unsigned int k_maxSprites = 0x7FFFFFFFu / (6u * unsigned(sizeof(V)));
    // With a 36-byte vertex the limit is 2147483647 / 216 = 9942053 sprites.
    if (count > k_maxSprites)
        count = k_maxSprites;
    // Recorded before the render thread has made the stream, so uploads are checked against
    // GetVertexCapacity and not against this count.
    m_reserved = count;
    // 100 sprites send 200 here, and RenderThreadReserve multiplies by 3 to get 600 vertices.
    const uint32_t half = 2u * count;
    if (g_pRenderManager)
        g_pRenderManager->AddTaskCopy(this, &KeParticleRenderBuffer::RenderThreadReserve, &half, sizeof(half));
}

template <class V>
void KeParticleRenderBuffer<V>::RenderThreadCreate(KeRenderContext& context)
{
    KeRenderMaterial* material = m_material.Get();
    if (!material)
        return;
    // Half-float elements become floats; everything after them moves along by
    // the bytes they grew.
    KeRenderVertexDeclaration* declaration = material->GetVertexDeclaration();
    const uint32_t count = declaration ? declaration->GetElementCount() : 0u;
    if (count > 0 && declaration->GetElements())
    {
        KeRenderVertexDeclarationPacket packet;
        if (packet.Create(count))
        {
            uint32_t shift = 0;
            bool changed = false;
            for (uint32_t i = 0; i < count; ++i)
            {
                const KeRenderVertexDeclarationStream& in = declaration->GetElements()[i];
                KeRenderVertexDeclarationStream& out = packet.m_elements.Get()[i];
                unsigned char type = in.m_type;
                // Taken before shift grows for this element, so a widened element keeps its own
                // start and those after it move.
                const uint32_t offset = in.m_offset + shift;
                if (type == 4)
                {
                    type = 5;
                    // Two more bytes a component: a two-component element at offset 24 grows from
                    // 4 to 8 bytes, so the one at 28 moves to 32.
                    shift += 2u * in.m_count;
                    changed = true;
                }
                changed = changed || shift != 0;
                out.Create(in.m_stream, (unsigned short)offset, type, in.m_count, in.m_usage, in.m_usageIndex);
            }
            // A declaration without half-floats is kept, so running this again on a material
            // already widened builds nothing new.
            if (changed)
            {
                KeCoreRefPtr<KeRenderVertexDeclaration> widened(KeCoreAllocator::New<KeRenderVertexDeclaration>());
                if (widened)
                {
                    widened->RenderThreadCreate(context, &packet);
                    material->SetVertexDeclaration(widened.Get());
                }
            }
        }
    }
    // Particles never write destination alpha.
    for (unsigned int pass = 0; pass < material->GetPassCount(); ++pass)
    {
        const KeRenderMaterial::Pass* p = material->GetPass(pass);
        if (!p)
            continue;
        KeRenderBlendState state = p->m_state;
        state.m_low &= ~k_alphaWriteBit;
        material->SetPassState(pass, state);
    }
}

template <class V>
void KeParticleRenderBuffer<V>::RenderThreadReserve(KeRenderContext& context, uint32_t* halfVertexCount)
{
    // RenderThreadReleaseMaterial may have run before this task; no stream is made then.
    if (!halfVertexCount || !m_material)
        return;
    KeRenderVertexDeclaration* declaration = m_material->GetVertexDeclaration();
    if (!declaration || declaration->RenderThreadGetStride(context, 0) != sizeof(V))
        return;
    KeRenderVertexStreamPacket packet;
    packet.m_vertexCount = 3u * *halfVertexCount;
    packet.m_stride = uint32_t(sizeof(V));
    packet.m_dynamic = 1;
    KeCoreRefPtr<KeRenderVertexStream> stream(KeCoreAllocator::New<KeRenderVertexStream>());
    // On failure the old stream and its draw count stay in use, at the old capacity.
    if (!stream || !stream->RenderThreadCreate(context, &packet))
        return;
    // The next upload refills the new stream.
    m_stream = stream;
    // The old count describes vertices of the replaced stream; kept, it would let a render before
    // the next upload draw unfilled memory.
    m_drawCount = 0;
}

template <class V>
void KeParticleRenderBuffer<V>::RenderThreadReleaseMaterial(KeRenderContext&)
{
    // The stream stays, but without a material the reserve, upload and render functions all return
    // early.
    m_material = nullptr;
    m_drawCount = 0;
}

template <class V>
void* KeParticleRenderBuffer<V>::RenderThreadGetVerts(KeRenderContext& context, unsigned int count)
{
    // Cleared first, so a refused or failed lock leaves nothing to draw instead of the last
    // upload's count.
    m_drawCount = 0;
    if (!m_stream || !m_material || count == 0 || count > GetVertexCapacity())
        return nullptr;
    KeRenderVertexStreamLock lock;
    if (!m_stream->RenderThreadLock(context, 0, count, lock) || !lock.m_pData)
        return nullptr;
    m_drawCount = count;
    return lock.m_pData;
}

template <class V>
void KeParticleRenderBuffer<V>::RenderThreadReturnVerts(KeRenderContext& context, unsigned int count)
{
    // Does not check that a lock is held, so call it only after RenderThreadGetVerts gave a
    // pointer.
    if (m_stream)
        m_stream->RenderThreadUnlock(context, count);
}

template <class V>
void KeParticleRenderBuffer<V>::RenderThreadRender(KeRenderContext& context, unsigned int pass) const
{
    if (m_drawCount == 0 || !m_stream || !m_material || !g_pRenderManager)
        return;
    // The vertices already hold world positions, so any other world matrix would move them a
    // second time.
    g_pRenderManager->RenderThreadSetWorldMatrix(context, KeMatrix4Identity);
    KeRenderPrimitive primitive;
    primitive.m_type = eKeRenderPrimitiveType_Triangles;
    primitive.m_material = m_material;
    primitive.m_declaration = m_material->GetVertexDeclaration();
    primitive.m_vertexStreams[0] = m_stream;
    primitive.m_vertexCount = m_drawCount;
    primitive.m_drawCount = m_drawCount;
    primitive.RenderThreadRender(context, pass);
}

template <class V>
void KeParticleRenderBuffer<V>::DestroyAfterQueuedTasks(KeParticleRenderBuffer* buffer)
{
    if (!buffer)
        return;
    // If even this task is refused the buffer is kept (a leak) rather than freed
    // under a task that may still run.
    if (!g_pRenderManager)
        KeCoreAllocator::Delete(buffer);
    else
        g_pRenderManager->AddTaskStatic(&KeParticleRenderBuffer::RenderThreadDestroy, buffer);
}

template <class V>
void KeParticleRenderBuffer<V>::RenderThreadDestroy(KeRenderContext&, KeParticleRenderBuffer** buffer)
{
    if (buffer)
        KeCoreAllocator::Delete(*buffer);
}

// The member bodies live in this .cpp, so another vertex type needs its own instantiation here or
// its users fail to link.
template class KeParticleRenderBuffer<KeParticleVertex_PosColNormUvUv>;
