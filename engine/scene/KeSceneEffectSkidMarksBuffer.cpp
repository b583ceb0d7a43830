/*
 * Collects the strips added during a frame and draws them one hand-shake later in a single indexed
 * draw. Create queues the build of material and streams; each swap then unlocks the filled pair,
 * hands it to drawing and locks the other pair, which gives AddStrip its write pointers.
 * RenderThreadRender reads the pair just unlocked, with the counts AddStrip left for it. Null
 * write pointers mean that nothing can be stored, so strips added before the first swap that
 * follows a successful build are dropped.
 */
#include "engine/scene/KeSceneEffectSkidMarksBuffer.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/core/KeMatrix4.h"
#include "engine/render/KeRenderIndexStreamLock.h"
#include "engine/render/KeRenderIndexStreamPacket.h"
#include "engine/render/KeRenderPrimitive.h"
#include "engine/render/KeRenderVertexDeclarationPacket.h"
#include "engine/render/KeRenderVertexStreamLock.h"
#include "engine/render/eKeRenderIndexType.h"
#include "engine/render/eKeRenderPrimitiveType.h"

#include <cstring>

// Read once per swap, after the filled pair has gone to drawing, so clearing it still lets the
// strips already written show for one more frame.
std::atomic<bool> KeSceneEffectSkidMarksBuffer::ms_updateRenderBuffers(true);

// The fill and draw pairs start different and must stay so. Both counts start at 0, which keeps
// RenderThreadRender from drawing before anything has been filled.
KeSceneEffectSkidMarksBuffer::KeSceneEffectSkidMarksBuffer()
    : m_uVertexCount{0, 0}, m_uIndexCount{0, 0}, m_uFullAlpha(0), m_uVertexCapacity(0), m_uIndexCapacity(0),
      m_pVertexWrite(nullptr), m_pIndexWrite(nullptr), m_uListening(0), m_uFillPair(0), m_uDrawPair(1)
{
    if (g_pRenderManager)
        m_uListening = g_pRenderManager->AddSyncListener(this);
}

KeSceneEffectSkidMarksBuffer::~KeSceneEffectSkidMarksBuffer()
{
    if (m_uListening && g_pRenderManager)
        g_pRenderManager->RemoveSyncListener(this);
}

unsigned int KeSceneEffectSkidMarksBuffer::Create(KeRenderTexture* texture, KeRenderMaterial* material,
                                                  unsigned int maxVerts, unsigned int maxIndices,
                                                  unsigned int fullAlpha)
{
    m_uFullAlpha = fullAlpha;
    // Set before the material task is queued, because RenderThreadInitMaterial reads m_texture
    // when it runs.
    m_texture = texture;
    if (!m_material && material)
    {
        m_material = material->Instance();
        if (m_material && g_pRenderManager)
            g_pRenderManager->AddTask(this, &KeSceneEffectSkidMarksBuffer::RenderThreadInitMaterial);
    }
    m_uVertexCount[0] = m_uVertexCount[1] = 0;
    m_uIndexCount[0] = m_uIndexCount[1] = 0;
    // These point into the streams that RenderThreadInit is about to release. While they are null
    // AddStrip stores nothing, until a swap sets them again.
    m_pVertexWrite = nullptr;
    m_pIndexWrite = nullptr;
    m_uVertexCapacity = maxVerts < k_maxVertices ? maxVerts : k_maxVertices;
    m_uIndexCapacity = maxIndices;
    const InitMessage message = {m_uVertexCapacity, m_uIndexCapacity};
    if (!g_pRenderManager)
        return 0;
    return g_pRenderManager->AddTaskCopy(this, &KeSceneEffectSkidMarksBuffer::RenderThreadInit, &message,
                                         sizeof(message));
}

void KeSceneEffectSkidMarksBuffer::AddStrip(unsigned int count, const void* vertices, unsigned int stride)
{
    if (!vertices || count == 0)
        return;
    const unsigned int pair = m_uFillPair;
    const uint32_t base = m_uVertexCount[pair];
    uint32_t written = 0;
    if (m_pVertexWrite)
    {
        // The comparison comes before the subtraction so that the unsigned room cannot wrap. With
        // capacity 100, base 98 and count 6, room is 2 and two vertices are copied.
        const uint32_t room = m_uVertexCapacity > base ? m_uVertexCapacity - base : 0u;
        written = count < room ? count : room;
        const uint8_t* from = static_cast<const uint8_t*>(vertices);
        uint8_t* to = m_pVertexWrite + size_t(base) * k_vertexSize;
        // The source vertices may be longer than the drawn part: stride steps over the rest, while
        // the stream is packed at k_vertexSize. Each source vertex must have at least that many
        // readable bytes.
        for (uint32_t i = 0; i < written; ++i)
            std::memcpy(to + size_t(i) * k_vertexSize, from + size_t(i) * stride, k_vertexSize);
        m_uVertexCount[pair] = base + written;
    }
    if (m_pIndexWrite && written)
    {
        // The doubled first and last indices join this strip to its neighbours;
        // a strip cut short by the vertex room indexes only what was written.
        const uint32_t c = m_uIndexCount[pair];
        // Two indices are set aside for the doubled ends, and at least one more must fit. Testing
        // c + 2 first keeps the subtraction from wrapping.
        if (m_uIndexCapacity < c + 2u || m_uIndexCapacity - c - 2u == 0)
            return;
        const uint32_t indexRoom = m_uIndexCapacity - c - 2u;
        // With index capacity 10 and c at 6, indexRoom is 2, so a strip of four vertices gets the
        // indices base, base, base + 1, base + 1 and fills the stream exactly.
        const uint32_t k = written < indexRoom ? written : indexRoom;
        uint16_t* out = m_pIndexWrite + c;
        // Four vertices at base 4 give 4, 4, 5, 6, 7, 7. After a strip ending in 3, 3 the
        // triangles across the join each repeat an index and cover no area. An even k also keeps
        // the next strip's winding as it was. The casts lose nothing, since Create holds the
        // vertex capacity to k_maxVertices.
        out[0] = uint16_t(base);
        for (uint32_t i = 0; i < k; ++i)
            out[1 + i] = uint16_t(base + i);
        out[1 + k] = uint16_t(base + k - 1);
        m_uIndexCount[pair] = c + k + 2u;
    }
}

void KeSceneEffectSkidMarksBuffer::DestroyAfterQueuedTasks(KeSceneEffectSkidMarksBuffer* buffer)
{
    if (!buffer)
        return;
    if (buffer->m_uListening && g_pRenderManager)
        g_pRenderManager->RemoveSyncListener(buffer);
    // Cleared so that the destructor, which runs later on the render thread, does not remove the
    // listener a second time.
    buffer->m_uListening = 0;
    if (!g_pRenderManager)
        KeCoreAllocator::Delete(buffer);
    else
        g_pRenderManager->AddTaskStatic(&KeSceneEffectSkidMarksBuffer::RenderThreadDestroy, buffer);
}

// A static task, as its job is to delete the object a member task would run on. The argument
// points to the queued copy of the pointer, hence the double indirection.
void KeSceneEffectSkidMarksBuffer::RenderThreadDestroy(KeRenderContext&, KeSceneEffectSkidMarksBuffer** buffer)
{
    if (buffer)
        KeCoreAllocator::Delete(*buffer);
}

void KeSceneEffectSkidMarksBuffer::RenderThreadInitMaterial(KeRenderContext&)
{
    if (!m_material)
        return;
    // Alpha blended, depth tested without writes, back faces culled.
    const KeRenderBlendState state(0x0002A054003E674Cull);
    for (unsigned int pass = 0; pass < m_material->GetPassCount(); ++pass)
        m_material->SetPassState(pass, state);
    KeRenderSamplerState sampler;
    sampler.m_packed = 0x1402u; // clamp across the strip, repeat along it, linear
    sampler.m_colour = KeRenderSamplerState::k_white;
    m_material->SetSamplerState(0, sampler);
    if (m_material->GetTexture(0) != m_texture.Get())
        m_material->SetTexture(0, m_texture.Get());
}

void KeSceneEffectSkidMarksBuffer::RenderThreadInit(KeRenderContext& context, InitMessage* message)
{
    // The old streams and declaration go before any check, so a zero capacity or a failed build
    // leaves null pointers. The swap and the draw both test for these and do nothing.
    for (unsigned int pair = 0; pair < 2; ++pair)
    {
        m_vertexStreams[pair] = nullptr;
        m_indexStreams[pair] = nullptr;
    }
    m_declaration = nullptr;
    m_pVertexWrite = nullptr;
    m_pIndexWrite = nullptr;
    if (!message || message->m_maxVerts == 0 || message->m_maxIndices == 0)
        return;
    KeRenderVertexDeclarationPacket packet;
    if (!packet.Create(4))
        return;
    // The second arguments, 0, 16, 32 and 40, lie within the 44 bytes of k_vertexSize, which is
    // also the stream stride and the size AddStrip copies. A change of layout has to change all of
    // them together.
    packet.m_elements.Get()[0].Create(0, 0, 5, 4, 1, 0);
    packet.m_elements.Get()[1].Create(0, 16, 5, 4, 2, 0);
    packet.m_elements.Get()[2].Create(0, 32, 5, 2, 4, 0);
    packet.m_elements.Get()[3].Create(0, 40, 2, 4, 3, 0);
    m_declaration = KeCoreAllocator::New<KeRenderVertexDeclaration>();
    if (!m_declaration)
        return;
    m_declaration->RenderThreadCreate(context, &packet);
    for (unsigned int pair = 0; pair < 2; ++pair)
    {
        KeCoreRefPtr<KeRenderVertexStream> vertices(KeCoreAllocator::New<KeRenderVertexStream>());
        KeCoreRefPtr<KeRenderIndexStream> indices(KeCoreAllocator::New<KeRenderIndexStream>());
        if (!vertices || !indices)
            return;
        KeRenderVertexStreamPacket vertexPacket;
        vertexPacket.m_vertexCount = message->m_maxVerts;
        vertexPacket.m_stride = k_vertexSize;
        vertexPacket.m_dynamic = 1;
        KeRenderIndexStreamPacket indexPacket;
        indexPacket.m_indexCount = message->m_maxIndices;
        indexPacket.m_type = eKeRenderIndexType_16;
        indexPacket.m_dynamic = 1;
        // Failing here on the second pair leaves the first one built. Each pair's pointers are
        // therefore tested separately wherever they are used.
        if (!vertices->RenderThreadCreate(context, &vertexPacket) || !indices->RenderThreadCreate(context, &indexPacket))
            return;
        m_vertexStreams[pair] = vertices;
        m_indexStreams[pair] = indices;
    }
}

void KeSceneEffectSkidMarksBuffer::RenderThreadSwapBuffers(KeRenderContext& context)
{
    // The pair filled during the last frame becomes the one drawn.
    const unsigned int p = m_uFillPair;
    const unsigned int q = 1u - p;
    m_uDrawPair = p;
    m_uFillPair = q;
    // The counts of the pair passed to drawing are left alone, because RenderThreadRender takes
    // its vertex and draw counts from them.
    if (m_vertexStreams[p])
        m_vertexStreams[p]->RenderThreadUnlock(context, m_uVertexCount[p]);
    if (m_indexStreams[p])
        m_indexStreams[p]->RenderThreadUnlock(context, m_uIndexCount[p]);
    m_pVertexWrite = nullptr;
    m_pIndexWrite = nullptr;
    // Emptied before the early returns below, so a pair that could not be locked comes round to
    // drawing with no vertices and is skipped.
    m_uVertexCount[q] = 0;
    m_uIndexCount[q] = 0;
    if (!ms_updateRenderBuffers.load() || !m_vertexStreams[q] || !m_indexStreams[q])
        return;
    KeRenderVertexStreamLock vertexLock;
    KeRenderIndexStreamLock indexLock;
    if (!m_vertexStreams[q]->RenderThreadLock(context, 0, 0xFFFFFFFFu, vertexLock))
        return;
    // AddStrip writes uint16_t indices, so another element size is refused. The vertex stream is
    // then unlocked with a count of 0 and both write pointers stay null together.
    if (!m_indexStreams[q]->RenderThreadLock(context, 0, 0xFFFFFFFFu, indexLock) || indexLock.m_elementSize != 2)
    {
        m_vertexStreams[q]->RenderThreadUnlock(context, 0);
        return;
    }
    m_pVertexWrite = vertexLock.m_pData;
    m_pIndexWrite = reinterpret_cast<uint16_t*>(indexLock.m_pData);
}

void KeSceneEffectSkidMarksBuffer::RenderThreadOnSynchronise(KeRenderContext& context)
{
    RenderThreadSwapBuffers(context);
}

void KeSceneEffectSkidMarksBuffer::RenderThreadRender(KeRenderContext& context, unsigned int pass) const
{
    const unsigned int p = m_uDrawPair;
    if (m_uVertexCount[p] == 0 || !m_vertexStreams[p] || !m_indexStreams[p] || !g_pRenderManager)
        return;
    // With an identity world matrix, the positions given to AddStrip must already be in world
    // space.
    g_pRenderManager->RenderThreadSetWorldMatrix(context, KeMatrix4Identity);
    KeRenderPrimitive primitive;
    primitive.m_type = eKeRenderPrimitiveType_TriangleStrip;
    primitive.m_material = m_material;
    primitive.m_declaration = m_declaration;
    primitive.m_vertexStreams[0] = m_vertexStreams[p];
    primitive.m_indexStream = m_indexStreams[p];
    primitive.m_vertexCount = m_uVertexCount[p];
    primitive.m_drawCount = m_uIndexCount[p];
    primitive.RenderThreadRender(context, pass);
}
