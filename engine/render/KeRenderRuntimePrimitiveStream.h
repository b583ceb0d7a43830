#pragma once

#include "engine/core/KeCoreRefPtr.h"

#include <cstdint>

class KeRenderContext;
class KeRenderIndexStream;
class KeRenderVertexStream;

// One half of a runtime primitive's geometry: a dynamic vertex stream and a 16-bit
// index stream of the same capacity, and the running counts of what has been
// handed out since the half was locked. While locked, the write bases point at the
// streams' CPU copies and requests are carved from them in order; unlocking
// uploads exactly the counted ranges. Owned by KeRenderRuntimePrimitive, which
// serialises AllocateVerts under its lock; everything named RenderThread runs on
// the render thread.
template <class V>
class KeRenderRuntimePrimitiveStream
{
public:
    KeRenderRuntimePrimitiveStream();
    ~KeRenderRuntimePrimitiveStream();
    KeRenderRuntimePrimitiveStream(const KeRenderRuntimePrimitiveStream&) = delete;
    KeRenderRuntimePrimitiveStream& operator=(const KeRenderRuntimePrimitiveStream&) = delete;

    // Hands out the next indexCount indices and vertexCount vertices of the locked
    // half: outIndices is null when indexCount is 0 or the half is unlocked,
    // outVertices null when unlocked. The counts advance either way; the owner has
    // already checked the capacity.
    void AllocateVerts(unsigned int indexCount, unsigned int vertexCount, uint16_t** outIndices, V** outVertices);

    // Replaces both streams by new, empty, unlocked ones of capacity elements and the
    // given vertex stride. Returns 1, or 0 when they could not be made (the half is
    // then empty with capacity 0 and every request on it fails).
    unsigned int RenderThreadCreate(KeRenderContext& context, unsigned int stride, unsigned int capacity);
    // Zeroes the counts and locks both streams whole. A half that is already locked
    // stays as it is (a second lock of a stream would hand out nothing). When either
    // stream cannot be locked the half stays unlocked.
    void RenderThreadLock(KeRenderContext& context);
    // Uploads the counted ranges and unlocks; nothing when the half is not locked.
    void RenderThreadUnlock(KeRenderContext& context);
    // Drops both streams (after unlocking them); capacity becomes 0.
    void RenderThreadDestroy(KeRenderContext& context);

    unsigned int IsLocked() const { return m_pVertexWriteBase != nullptr; }
    unsigned int GetIndexCount() const { return m_indexCount; }
    unsigned int GetVertexCount() const { return m_vertexCount; }
    unsigned int GetCapacity() const { return m_capacity; }
    KeRenderIndexStream* GetIndexStream() const { return m_indexStream.Get(); }
    KeRenderVertexStream* GetVertexStream() const { return m_vertexStream.Get(); }
    const V* GetVertexWriteBase() const { return m_pVertexWriteBase; }
    const uint16_t* GetIndexWriteBase() const { return m_pIndexWriteBase; }

private:
    V* m_pVertexWriteBase;
    uint16_t* m_pIndexWriteBase;
    uint32_t m_indexCount;
    uint32_t m_vertexCount;
    uint32_t m_capacity;
    KeCoreRefPtr<KeRenderIndexStream> m_indexStream;
    KeCoreRefPtr<KeRenderVertexStream> m_vertexStream;
};
