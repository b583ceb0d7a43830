/*
 * Copies a packet's draw record and references once, then replays them as one draw call each time
 * it is rendered. A render sets the material's pass, the declaration, the vertex streams and the
 * index stream in that order, and only then tests the draw range against the counts the streams
 * hold at that moment. The outcome is an array draw, an indexed draw or none.
 */
#include "engine/render/KeRenderPrimitive.h"

#include "engine/render/KeRenderMaterial.h"
#include "engine/render/KeRenderPrimitivePacket.h"

KeRenderPrimitive::KeRenderPrimitive()
    : m_type(eKeRenderPrimitiveType_Triangles), m_baseVertex(0), m_word(0), m_vertexCount(0), m_startIndex(0),
      m_drawCount(0), m_vertexArray(0)
{
}

KeRenderPrimitive::~KeRenderPrimitive() = default;

void KeRenderPrimitive::RenderThreadCreate(KeRenderContext&, KeRenderPrimitivePacket* packet)
{
    if (!packet)
        return;
    m_type = packet->m_type;
    m_baseVertex = packet->m_baseVertex;
    m_word = packet->m_word;
    m_vertexCount = packet->m_vertexCount;
    m_startIndex = packet->m_startIndex;
    m_vertexArray = packet->m_vertexArray;
    m_material = packet->m_material;
    m_declaration = packet->m_declaration;
    for (uint32_t i = 0; i < k_maxVertexStreams; ++i)
        m_vertexStreams[i] = packet->m_vertexStreams[i];
    m_indexStream = packet->m_indexStream;
    // A quad of 4 vertices and 6 indices draws 6 with an index stream and 4 without one.
    m_drawCount = m_indexStream ? packet->m_indexCount : packet->m_vertexCount;
    if (m_vertexArray)
        m_vertexArrayObject.Create();
}

const KeRenderVertexDeclaration* KeRenderPrimitive::GetDrawDeclaration() const
{
    if (m_declaration)
        return m_declaration.Get();
    return m_material ? m_material->GetVertexDeclaration() : nullptr;
}

void KeRenderPrimitive::RenderThreadRender(KeRenderContext& context, unsigned int pass)
{
    if (m_material)
        m_material->RenderThreadSet(context, pass);
    // May be null; the streams below are still set and receive the null declaration.
    KeRenderVertexDeclaration* declaration = const_cast<KeRenderVertexDeclaration*>(GetDrawDeclaration());
    if (declaration)
        declaration->RenderThreadSet(context);
    for (uint32_t i = 0; i < k_maxVertexStreams; ++i)
    {
        if (m_vertexStreams[i])
            m_vertexStreams[i]->RenderThreadSet(context, i, declaration, m_baseVertex);
    }
    if (m_indexStream)
        m_indexStream->RenderThreadSet(context);

    // The state set above stays set when the draw is skipped here or further down.
    if (m_vertexCount == 0 || m_type >= eKeRenderPrimitiveType_Count)
        return;
    // Attributes only point at stream 0; without it they could still point at the
    // client memory of a stream that is gone.
    const KeRenderVertexStream* stream = m_vertexStreams[0].Get();
    if (!stream)
        return;
    // Held in 64 bits so the sums below cannot wrap: a base of 4294967295 plus 3 vertices would be
    // 2 in 32 bits and pass the test.
    const uint64_t vertices = stream->GetPacket().m_vertexCount;
    if (!m_indexStream)
    {
        // Never let GL read vertices past the stream (client memory would be read
        // out of bounds).
        if (uint64_t(m_baseVertex) + m_drawCount > vertices)
            return;
        KeRenderPrimitive_Platform::RenderThreadDrawArrays(context, m_type, m_drawCount);
        return;
    }
    // A start index of 6 with a draw count of 6 needs an index stream of at least 12.
    if (uint64_t(m_baseVertex) > vertices ||
        uint64_t(m_startIndex) + m_drawCount > m_indexStream->GetPacket().m_indexCount)
        return;
    KeRenderPrimitive_Platform::RenderThreadDrawElements(context, m_type, m_drawCount, m_startIndex, *m_indexStream);
}
