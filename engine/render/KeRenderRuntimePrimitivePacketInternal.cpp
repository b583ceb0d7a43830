/*
 * Holds one recorded run of vertices, with indices if it has any, until it is drawn. GetBuffer
 * fills the fields when it opens a packet and raises the counts when a later request merges into
 * it. Drawing copies them into a temporary primitive, and Reset empties the packet for reuse.
 */
#include "engine/render/KeRenderRuntimePrimitivePacketInternal.h"

#include "engine/render/KeRenderIndexStream.h"
#include "engine/render/KeRenderMaterial.h"
#include "engine/render/KeRenderPrimitive.h"
#include "engine/render/KeRenderPrimitivePacket.h"
#include "engine/render/KeRenderVertexDeclaration.h"
#include "engine/render/KeRenderVertexStream.h"

KeRenderRuntimePrimitivePacketInternal::KeRenderRuntimePrimitivePacketInternal()
    : m_type(eKeRenderPrimitiveType_Triangles), m_startVertex(0), m_vertexCount(0), m_startIndex(0), m_indexCount(0),
      m_vertexArray(0)
{
}

KeRenderRuntimePrimitivePacketInternal::~KeRenderRuntimePrimitivePacketInternal()
{
}

void KeRenderRuntimePrimitivePacketInternal::Reset()
{
    m_type = eKeRenderPrimitiveType_Triangles;
    m_startVertex = 0;
    m_vertexCount = 0;
    m_startIndex = 0;
    m_indexCount = 0;
    m_vertexArray = 0;
    m_material = nullptr;
    m_declaration = nullptr;
    // If this packet is the last holder of a stream that a resize has replaced, clearing the slot
    // frees that stream.
    for (unsigned int i = 0; i < k_vertexStreamSlots; ++i)
        m_vertexStreams[i] = nullptr;
    m_indexStream = nullptr;
}

void KeRenderRuntimePrimitivePacketInternal::RenderThreadRender(KeRenderContext& context, unsigned int pass)
{
    if (m_vertexCount == 0)
        return;
    KeRenderPrimitivePacket packet;
    packet.m_type = m_type;
    // Indices count from this vertex: in a packet opened at vertex 100, index 4 fetches vertex
    // 104.
    packet.m_baseVertex = m_startVertex;
    packet.m_vertexCount = m_vertexCount;
    packet.m_startIndex = m_startIndex;
    packet.m_indexCount = m_indexCount;
    packet.m_vertexArray = m_vertexArray;
    packet.m_material = m_material;
    packet.m_declaration = m_declaration;
    for (unsigned int i = 0; i < k_vertexStreamSlots; ++i)
        packet.m_vertexStreams[i] = m_vertexStreams[i];
    packet.m_indexStream = m_indexStream;

    KeRenderPrimitive primitive;
    primitive.RenderThreadCreate(context, &packet);
    primitive.RenderThreadRender(context, pass);
}
