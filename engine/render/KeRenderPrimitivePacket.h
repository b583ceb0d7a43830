#pragma once

#include "engine/core/KeCoreRefPtr.h"
#include "engine/render/KeRenderIndexStream.h"
#include "engine/render/KeRenderVertexDeclaration.h"
#include "engine/render/KeRenderVertexStream.h"
#include "engine/render/eKeRenderIndexType.h"
#include "engine/render/eKeRenderPrimitiveType.h"

#include <cstdint>

class KeRenderContext;
class KeRenderMaterial;
class KeRenderPrimitive;

// The recipe of a draw call: topology, counts, material, declaration, up to 8
// vertex streams and an index stream. Its RenderThreadCreate... helpers make the
// streams a primitive needs; RenderThreadCreatePrimitive turns it into a
// KeRenderPrimitive. Owned by whoever builds geometry; render thread for the
// RenderThread... helpers, any thread otherwise (one owner at a time).
class KeRenderPrimitivePacket
{
public:
    static constexpr uint32_t k_maxVertexStreams = 8;

    KeRenderPrimitivePacket();
    ~KeRenderPrimitivePacket();
    KeRenderPrimitivePacket(const KeRenderPrimitivePacket&) = delete;
    KeRenderPrimitivePacket& operator=(const KeRenderPrimitivePacket&) = delete;

    // Triangle list, every count 0, no material, no streams; the declaration stays
    // so the next primitive built from the packet can share it.
    void Reset();

    // A new vertex stream {count, stride, dynamic} in the slot (0-7). Returns 1, or
    // 0 when the slot is out of range, memory runs out or the size overflows (the
    // slot is then empty).
    unsigned int RenderThreadCreateVertexStream(KeRenderContext& context, unsigned int stride, unsigned int slot,
                                                unsigned int vertexCount, unsigned int dynamic);
    // A new index stream {count, type, dynamic}. Returns 1, or 0 on failure (no
    // index stream then).
    unsigned int RenderThreadCreateIndexStream(KeRenderContext& context, eKeRenderIndexType type, unsigned int count,
                                               unsigned int dynamic);
    // The streams of a static mesh: a vertex stream in slot 0 holding
    // vertexCount vertices of stride bytes and a 16-bit index stream holding
    // indexCount indices, both filled from the arrays and uploaded. Returns 1,
    // or 0 when a stream cannot be made or locked or holds another vertex size
    // or index width than asked for (nothing more is uploaded then, and the
    // caller builds no primitive from the packet).
    unsigned int RenderThreadCreateFilledStreams(KeRenderContext& context, const void* vertices, unsigned int stride,
                                                 unsigned int vertexCount, const unsigned short* indices,
                                                 unsigned int indexCount);
    // As above from 32-bit indices, each stored in 16 bits: meshes generated
    // with 32-bit indices. The caller has checked that every index names one of
    // the vertices and that there are at most 65536 of them, so nothing is cut.
    unsigned int RenderThreadCreateFilledStreams(KeRenderContext& context, const void* vertices, unsigned int stride,
                                                 unsigned int vertexCount, const unsigned int* indices,
                                                 unsigned int indexCount);
    // Stores type and counts, then builds a new primitive from the packet into
    // outPrimitive. Returns 1, or 0 when no primitive could be allocated
    // (outPrimitive is then empty).
    unsigned int RenderThreadCreatePrimitive(KeRenderContext& context, eKeRenderPrimitiveType type,
                                             unsigned int vertexCount, unsigned int indexCount,
                                             KeCoreRefPtr<KeRenderPrimitive>& outPrimitive);

    uint32_t m_type;
    uint32_t m_baseVertex;
    uint32_t m_word; // carried into the primitive, read by nothing
    uint32_t m_vertexCount;
    uint32_t m_startIndex;
    uint32_t m_indexCount;
    uint32_t m_vertexArray;
    KeCoreRefPtr<KeRenderMaterial> m_material;
    KeCoreRefPtr<KeRenderVertexDeclaration> m_declaration;
    KeCoreRefPtr<KeRenderVertexStream> m_vertexStreams[k_maxVertexStreams];
    KeCoreRefPtr<KeRenderIndexStream> m_indexStream;
};
