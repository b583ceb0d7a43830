/*
 * Manages the vertex and index stream of one half, both sized to the same capacity. Creation makes
 * the streams, a lock yields the two write bases and zeroes the counts, and AllocateVerts hands
 * out consecutive ranges from them until the unlock. The write bases are set and cleared as a
 * pair, and that pair is what marks the half as locked.
 */
#include "engine/render/KeRenderRuntimePrimitiveStream.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/render/KeRenderIndexStream.h"
#include "engine/render/KeRenderRuntimeVertexPosCol.h"
#include "engine/render/KeRenderVertexStream.h"

template <class V>
KeRenderRuntimePrimitiveStream<V>::KeRenderRuntimePrimitiveStream()
    : m_pVertexWriteBase(nullptr), m_pIndexWriteBase(nullptr), m_indexCount(0), m_vertexCount(0), m_capacity(0)
{
}

template <class V>
KeRenderRuntimePrimitiveStream<V>::~KeRenderRuntimePrimitiveStream()
{
}

// Checks no bounds: the caller must have made sure that both counts still fit the capacity, as
// GetBuffer does under its lock. With 100 vertices taken, a request for 4 gets the address of
// vertex 100 and leaves the count at 104.
template <class V>
void KeRenderRuntimePrimitiveStream<V>::AllocateVerts(unsigned int indexCount, unsigned int vertexCount,
                                                      uint16_t** outIndices, V** outVertices)
{
    *outIndices = (indexCount != 0 && m_pIndexWriteBase) ? m_pIndexWriteBase + m_indexCount : nullptr;
    *outVertices = m_pVertexWriteBase ? m_pVertexWriteBase + m_vertexCount : nullptr;
    m_indexCount += indexCount;
    m_vertexCount += vertexCount;
}

template <class V>
unsigned int KeRenderRuntimePrimitiveStream<V>::RenderThreadCreate(KeRenderContext& context, unsigned int stride,
                                                                   unsigned int capacity)
{
    // Runs before the checks, so a failed creation leaves no streams and capacity 0. Packets that
    // still reference the old streams keep them alive.
    RenderThreadDestroy(context);
    // The stream sizes its CPU copy as count x stride in 32 bits: a capacity whose
    // copy would not fit would hand out memory beyond what was allocated.
    if (capacity == 0 || stride == 0 || uint64_t(capacity) * stride > 0xFFFFFFFFull)
        return 0;

    KeRenderVertexStream* vertexStream = KeCoreAllocator::New<KeRenderVertexStream>();
    KeRenderIndexStream* indexStream = KeCoreAllocator::New<KeRenderIndexStream>();
    // Held before the null check, so that if only one allocation succeeded, the early return
    // releases it.
    KeCoreRefPtr<KeRenderVertexStream> vertexHold(vertexStream);
    KeCoreRefPtr<KeRenderIndexStream> indexHold(indexStream);
    if (!vertexStream || !indexStream)
        return 0;

    KeRenderVertexStreamPacket vertexPacket;
    vertexPacket.m_vertexCount = capacity;
    vertexPacket.m_stride = stride;
    vertexPacket.m_dynamic = 1;
    vertexStream->RenderThreadCreate(context, &vertexPacket);
    KeRenderIndexStreamPacket indexPacket;
    indexPacket.m_indexCount = capacity;
    indexPacket.m_type = eKeRenderIndexType_16;
    indexPacket.m_dynamic = 1;
    indexStream->RenderThreadCreate(context, &indexPacket);

    m_vertexStream = vertexHold;
    m_indexStream = indexHold;
    m_capacity = capacity;
    return 1;
}

template <class V>
void KeRenderRuntimePrimitiveStream<V>::RenderThreadLock(KeRenderContext& context)
{
    // A half that is already locked keeps its bases and counts. The flip relies on this when a
    // resize has just locked the new write half and it then locks that half again.
    if (m_pVertexWriteBase || m_pIndexWriteBase)
        return;
    m_indexCount = 0;
    m_vertexCount = 0;
    if (!m_indexStream || !m_vertexStream)
        return;
    KeRenderIndexStreamLock indexLock;
    m_indexStream->RenderThreadLock(context, 0, m_capacity, indexLock);
    KeRenderVertexStreamLock vertexLock;
    m_vertexStream->RenderThreadLock(context, 0, m_capacity, vertexLock);
    if (!indexLock.m_pData || !vertexLock.m_pData)
    {
        // Half a lock is no lock: leave both streams as they were so the next lock
        // can try again, and let every request on this half fail meanwhile.
        if (indexLock.m_pData)
            m_indexStream->RenderThreadUnlock(context, 0);
        // The count is 0 because nothing was written under this lock.
        if (vertexLock.m_pData)
            m_vertexStream->RenderThreadUnlock(context, 0);
        return;
    }
    m_pIndexWriteBase = reinterpret_cast<uint16_t*>(indexLock.m_pData);
    m_pVertexWriteBase = reinterpret_cast<V*>(vertexLock.m_pData);
}

template <class V>
void KeRenderRuntimePrimitiveStream<V>::RenderThreadUnlock(KeRenderContext& context)
{
    // Makes a repeated unlock harmless: the release hook unlocks both halves, although the flip
    // has already unlocked the read half.
    if (!m_pVertexWriteBase && !m_pIndexWriteBase)
        return;
    // Each stream is told how many elements were handed out, not the full capacity that was
    // locked. The counts stay readable until the next lock.
    if (m_indexStream)
        m_indexStream->RenderThreadUnlock(context, m_indexCount);
    if (m_vertexStream)
        m_vertexStream->RenderThreadUnlock(context, m_vertexCount);
    m_pIndexWriteBase = nullptr;
    m_pVertexWriteBase = nullptr;
}

template <class V>
void KeRenderRuntimePrimitiveStream<V>::RenderThreadDestroy(KeRenderContext& context)
{
    // Must come before the references are dropped, because the unlock goes through the stream
    // pointers.
    RenderThreadUnlock(context);
    m_indexStream = nullptr;
    m_vertexStream = nullptr;
    m_indexCount = 0;
    m_vertexCount = 0;
    m_capacity = 0;
}

// The member bodies are defined in this source file, so another vertex type needs its own
// instantiation here to link.
template class KeRenderRuntimePrimitiveStream<KeRenderRuntimeVertexPosCol>;
