/*
 * Builds the vertex and index streams of a draw call, fills them from plain arrays when asked, and
 * hands the finished recipe to a new primitive. The filled-stream helpers go through one template
 * that creates both streams, then locks, copies and unlocks the vertices before the indices. A
 * stream is kept in the packet only if its creation succeeded, and the primitive takes its own
 * references, so the packet can be reset and used again afterwards.
 */
#include "engine/render/KeRenderPrimitivePacket.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/render/KeRenderMaterial.h"
#include "engine/render/KeRenderPrimitive.h"
#include "engine/render/KeRenderIndexStreamLock.h"
#include "engine/render/KeRenderVertexStreamLock.h"

#include <cstring>

namespace
{
// The source already has the stored width, so one block copy does; the overload below has to
// narrow each index.
void CopyIndices(uint8_t* out, const unsigned short* indices, unsigned int count)
{
    std::memcpy(out, indices, size_t(count) * sizeof(unsigned short));
}

void CopyIndices(uint8_t* out, const unsigned int* indices, unsigned int count)
{
    for (unsigned int i = 0; i < count; ++i)
    {
        // The cast keeps the low 16 bits: 65535 survives, while 70000 would turn into 4464, which
        // is why the caller must have checked the range. The copy then goes through memcpy because
        // the target is a plain byte pointer.
        const unsigned short index = (unsigned short)indices[i];
        std::memcpy(out + size_t(i) * sizeof(unsigned short), &index, sizeof(unsigned short));
    }
}

// A stream that locks with another vertex size or index width than it was made
// with is unlocked with nothing uploaded: copying into it would write past the
// CPU copy or scramble the mesh.
template <class Index>
unsigned int RenderThreadCreateFilled(KeRenderPrimitivePacket& packet, KeRenderContext& context, const void* vertices,
                                      unsigned int stride, unsigned int vertexCount, const Index* indices,
                                      unsigned int indexCount)
{
    // The index stream is not attempted when the vertex stream fails. When only the index stream
    // fails, the new vertex stream stays in slot 0 of the packet.
    if (!packet.RenderThreadCreateVertexStream(context, stride, 0, vertexCount, 0) ||
        !packet.RenderThreadCreateIndexStream(context, eKeRenderIndexType_16, indexCount, 0))
        return 0;
    KeRenderVertexStream& vertexStream = *packet.m_vertexStreams[0];
    KeRenderVertexStreamLock vertexLock;
    vertexStream.RenderThreadLock(context, 0, vertexCount, vertexLock);
    // No data pointer means the lock gave nothing to write to, so the function leaves without an
    // unlock.
    if (!vertexLock.m_pData)
        return 0;
    // The copy below advances by the caller's stride. With 32-byte vertices and a stream locked at
    // 24, 100 vertices would write 3200 bytes into room for 2400.
    const unsigned int vertexOk = vertexLock.m_stride == stride;
    if (vertexOk)
        std::memcpy(vertexLock.m_pData, vertices, size_t(vertexCount) * stride);
    // Runs on both paths so that a lock which succeeded is always paired with an unlock; the count
    // alone decides whether the vertices go up.
    vertexStream.RenderThreadUnlock(context, vertexOk ? vertexCount : 0u);
    if (!vertexOk)
        return 0;
    KeRenderIndexStream& indexStream = *packet.m_indexStream;
    KeRenderIndexStreamLock indexLock;
    indexStream.RenderThreadLock(context, 0, indexCount, indexLock);
    if (!indexLock.m_pData)
        return 0;
    // Both index overloads write two bytes an index, so any other element size is refused. The
    // vertices are already uploaded by now and stay in slot 0.
    const unsigned int indexOk = indexLock.m_elementSize == sizeof(unsigned short);
    if (indexOk)
        CopyIndices(indexLock.m_pData, indices, indexCount);
    indexStream.RenderThreadUnlock(context, indexOk ? indexCount : 0u);
    return indexOk;
}
} // namespace

KeRenderPrimitivePacket::KeRenderPrimitivePacket()
    : m_type(eKeRenderPrimitiveType_Triangles), m_baseVertex(0), m_word(0), m_vertexCount(0), m_startIndex(0),
      m_indexCount(0), m_vertexArray(0)
{
}

KeRenderPrimitivePacket::~KeRenderPrimitivePacket() = default;

void KeRenderPrimitivePacket::Reset()
{
    m_type = eKeRenderPrimitiveType_Triangles;
    m_baseVertex = 0;
    m_word = 0;
    m_vertexCount = 0;
    m_startIndex = 0;
    m_indexCount = 0;
    // Assigning null gives up only the packet's reference; a primitive built earlier keeps its
    // own.
    m_material = nullptr;
    m_indexStream = nullptr;
    m_vertexArray = 0;
    for (uint32_t i = 0; i < k_maxVertexStreams; ++i)
        m_vertexStreams[i] = nullptr;
}

unsigned int KeRenderPrimitivePacket::RenderThreadCreateVertexStream(KeRenderContext& context, unsigned int stride,
                                                                     unsigned int slot, unsigned int vertexCount,
                                                                     unsigned int dynamic)
{
    // A bad slot returns before anything is touched, whereas the failures below empty the slot,
    // even if it held a stream before.
    if (slot >= k_maxVertexStreams)
        return 0;
    // The local reference owns the stream until the outcome is known, so a stream whose creation
    // fails is released on return.
    KeCoreRefPtr<KeRenderVertexStream> stream(KeCoreAllocator::New<KeRenderVertexStream>());
    if (!stream)
    {
        m_vertexStreams[slot] = nullptr;
        return 0;
    }
    KeRenderVertexStreamPacket packet;
    packet.m_vertexCount = vertexCount;
    packet.m_stride = stride;
    packet.m_dynamic = dynamic;
    const unsigned int created = stream->RenderThreadCreate(context, &packet);
    // Replaces whatever the slot held, with the new stream or with nothing, so a failed creation
    // never leaves an older stream to be drawn by mistake.
    m_vertexStreams[slot] = created ? stream : KeCoreRefPtr<KeRenderVertexStream>();
    return created;
}

unsigned int KeRenderPrimitivePacket::RenderThreadCreateIndexStream(KeRenderContext& context, eKeRenderIndexType type,
                                                                    unsigned int count, unsigned int dynamic)
{
    KeCoreRefPtr<KeRenderIndexStream> stream(KeCoreAllocator::New<KeRenderIndexStream>());
    if (!stream)
    {
        m_indexStream = nullptr;
        return 0;
    }
    KeRenderIndexStreamPacket packet;
    packet.m_indexCount = count;
    packet.m_type = type;
    packet.m_dynamic = dynamic;
    const unsigned int created = stream->RenderThreadCreate(context, &packet);
    // Same rule as for a vertex slot. An empty index stream also changes the kind of draw: a
    // primitive built from the packet would then draw its vertices in sequence.
    m_indexStream = created ? stream : KeCoreRefPtr<KeRenderIndexStream>();
    return created;
}

unsigned int KeRenderPrimitivePacket::RenderThreadCreateFilledStreams(KeRenderContext& context, const void* vertices,
                                                                      unsigned int stride, unsigned int vertexCount,
                                                                      const unsigned short* indices,
                                                                      unsigned int indexCount)
{
    return RenderThreadCreateFilled(*this, context, vertices, stride, vertexCount, indices, indexCount);
}

unsigned int KeRenderPrimitivePacket::RenderThreadCreateFilledStreams(KeRenderContext& context, const void* vertices,
                                                                      unsigned int stride, unsigned int vertexCount,
                                                                      const unsigned int* indices,
                                                                      unsigned int indexCount)
{
    return RenderThreadCreateFilled(*this, context, vertices, stride, vertexCount, indices, indexCount);
}

unsigned int KeRenderPrimitivePacket::RenderThreadCreatePrimitive(KeRenderContext& context, eKeRenderPrimitiveType type,
                                                                  unsigned int vertexCount, unsigned int indexCount,
                                                                  KeCoreRefPtr<KeRenderPrimitive>& outPrimitive)
{
    // Only these three fields are overwritten. Base vertex, start index, material, declaration and
    // streams are taken as the caller left them, so they must be set before this call.
    m_type = type;
    m_vertexCount = vertexCount;
    m_indexCount = indexCount;
    // Drops the primitive the caller's pointer held before, also when the allocation fails.
    outPrimitive = KeCoreAllocator::New<KeRenderPrimitive>();
    if (!outPrimitive)
        return 0;
    outPrimitive->RenderThreadCreate(context, this);
    return 1;
}
