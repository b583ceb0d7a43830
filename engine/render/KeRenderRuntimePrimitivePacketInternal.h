#pragma once

#include "engine/core/KeCoreRefPtr.h"
#include "engine/render/eKeRenderPrimitiveType.h"

#include <cstdint>

class KeRenderContext;
class KeRenderIndexStream;
class KeRenderMaterial;
class KeRenderVertexDeclaration;
class KeRenderVertexStream;

// One draw call of a runtime primitive's half: a run of consecutive vertices (and,
// when indexed, indices) of that half's streams under one material and topology.
// Indices are relative to the start vertex, which becomes the base of the vertex
// stream when the packet is drawn. Owned by a KeRenderRuntimePrimitivePool; filled
// under the runtime primitive's lock, drawn on the render thread.
class KeRenderRuntimePrimitivePacketInternal
{
public:
    static constexpr unsigned int k_vertexStreamSlots = 8;

    KeRenderRuntimePrimitivePacketInternal();
    ~KeRenderRuntimePrimitivePacketInternal();
    KeRenderRuntimePrimitivePacketInternal(const KeRenderRuntimePrimitivePacketInternal&) = delete;
    KeRenderRuntimePrimitivePacketInternal& operator=(const KeRenderRuntimePrimitivePacketInternal&) = delete;

    // Triangle list, empty counts, every reference released.
    void Reset();
    // Draws the packet through a temporary primitive with the material's pass. A
    // packet without vertices draws nothing.
    void RenderThreadRender(KeRenderContext& context, unsigned int pass);

    eKeRenderPrimitiveType m_type;
    uint32_t m_startVertex;
    uint32_t m_vertexCount;
    // For a packet without indices this holds the start vertex.
    uint32_t m_startIndex;
    uint32_t m_indexCount;
    uint32_t m_vertexArray; // always 0: runtime geometry never uses vertex array objects
    KeCoreRefPtr<KeRenderMaterial> m_material;
    KeCoreRefPtr<KeRenderVertexDeclaration> m_declaration;
    KeCoreRefPtr<KeRenderVertexStream> m_vertexStreams[k_vertexStreamSlots];
    KeCoreRefPtr<KeRenderIndexStream> m_indexStream;
};
