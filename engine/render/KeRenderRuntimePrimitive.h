#pragma once

#include "engine/core/KeCoreLinkedList.h"
#include "engine/core/KeCoreMutex.h"
#include "engine/core/KeCoreRefPtr.h"
#include "engine/render/KeRenderRuntimePrimitiveCreationParams.h"
#include "engine/render/KeRenderRuntimePrimitivePacket.h"
#include "engine/render/KeRenderRuntimePrimitivePool.h"
#include "engine/render/KeRenderRuntimePrimitiveStream.h"
#include "engine/render/KeRenderRuntimeVertexPosCol.h"
#include "engine/render/eKeRenderPrimitiveType.h"

#include <atomic>
#include <cstdint>

class KeRenderContext;
class KeRenderMaterial;
class KeRenderVertexDeclaration;

// The engine's immediate-mode geometry buffer. Code asks GetBuffer for room for
// some vertices and indices under a material and topology, writes them straight
// into the returned memory and forgets them; at the next frame hand-shake the two
// halves flip and the render thread draws what was written as a few draw calls
// (requests that share material and list topology merge into one). Each half has
// its own streams and packet pool, so the game thread fills one while the render
// thread draws the other without a lock between them.
//
// Capacities are fixed by the creation task (queued by the owner right after
// construction, copying a KeRenderRuntimePrimitiveCreationParams); a request that
// does not fit fails and its geometry is dropped for that frame. With grow set, a
// failed request makes the next flip enlarge both halves on the render thread;
// without it nothing ever grows.
//
// Owned by whoever made it (debug renderers, the runtime-primitives scene node,
// light flares). Threads: construction and destruction on the game thread (or
// through DestroyAfterQueuedTasks from any thread); GetBuffer from any thread, under
// the instance lock; everything named RenderThread on the render thread, the flip
// only inside the hand-shake while the game thread waits.
//
// Lock order: the managed-resource registry's mutex, then the instance lock (the
// release and restore hooks). Requests hold the instance lock and take nothing
// else; only the render thread, in creation and the flip, makes streams (which
// register) under it. The class list's lock is taken only by construction and
// destruction.
class KeRenderRuntimePrimitive
{
public:
    typedef KeRenderRuntimeVertexPosCol Vertex;
    typedef KeRenderRuntimePrimitivePacket<KeRenderRuntimeVertexPosCol> Packet;
    typedef KeRenderRuntimePrimitiveStream<KeRenderRuntimeVertexPosCol> Stream;

    static constexpr unsigned int k_halfCount = 2;
    // Vertices a resize adds at least.
    static constexpr unsigned int k_growStep = 1000;
    // Largest capacity a resize may reach: beyond it the halves' CPU copies would
    // no longer be addressable in 32 bits.
    static constexpr unsigned int k_maxCapacity = 0x00FFFFFFu;
    // An indexed packet never spans more vertices than a 16-bit index can name.
    static constexpr unsigned int k_maxIndexedPacketVertices = 65536;

    KeRenderRuntimePrimitive();
    ~KeRenderRuntimePrimitive();
    KeRenderRuntimePrimitive(const KeRenderRuntimePrimitive&) = delete;
    KeRenderRuntimePrimitive& operator=(const KeRenderRuntimePrimitive&) = delete;

    // Builds the declaration and both halves (null params: 10000 vertices, no grow)
    // and locks the write half. Queue it as a copying member task right after
    // construction. A capacity that cannot be allocated leaves the primitive
    // uncreated (capacity 0): every request fails and nothing is drawn.
    void RenderThreadCreate(KeRenderContext& context, KeRenderRuntimePrimitiveCreationParams* params);

    // Reserves indexCount indices and vertexCount vertices of the write half under
    // material and type, filling window. Returns 1; or 0 with both window pointers
    // null when the primitive is not created (or lost its context), the half is full,
    // or no packet could be allocated; only the requested tally changes then.
    // Callers write base vertex + their local index into every index.
    unsigned int GetBuffer(const KeCoreRefPtr<KeRenderMaterial>& material, eKeRenderPrimitiveType type,
                           unsigned int indexCount, unsigned int vertexCount, Packet& window);

    // Draws every packet of the read half with the material pass; the caller sets
    // the world matrix. Nothing before creation.
    void RenderThreadRender(KeRenderContext& context, unsigned int pass);

    // The hand-shake flip of every live instance, in construction order.
    static void RenderThreadFlipAllBuffers(KeRenderContext& context);
    // Swaps the halves: what was written becomes drawable, the other half is
    // emptied for writing (and both are enlarged first when a resize is pending).
    void RenderThreadFlipBuffers(KeRenderContext& context, void*);
    // Marks a resize for the next flip (grow-enabled primitives use it themselves).
    void RenderThreadPendResize(KeRenderContext& context);
    // Re-creates both halves empty at the current capacity and locks the write half.
    void RenderThreadCreateBuffers(KeRenderContext& context);

    // Managed-resource hooks (level 1): the release forgets every packet and stops
    // requests until the restore locks the write half again.
    static void RenderThreadRestoreManagedResource(KeRenderContext& context, void* object);
    static void RenderThreadReleaseManagedResource(KeRenderContext& context, void* object);

    // Destroys the primitive after every render task queued so far has run, so a
    // creation or draw task still in the ring never meets a freed object. Any thread.
    // Without a render manager it is destroyed at once. When the ring is full the
    // primitive is left alive (a leak, never a dangling pointer) and 0 is returned.
    static unsigned int DestroyAfterQueuedTasks(KeRenderRuntimePrimitive* primitive);
    static void RenderThreadDestroy(KeRenderContext& context, KeRenderRuntimePrimitive** primitive);

    // ---- Inspection (tests, statistics) -------------------------------------------
    unsigned int GetCapacity() const { return m_capacity; }
    unsigned int GetWriteIndex() const { return m_writeIndex; }
    unsigned int GetReadIndex() const { return m_readIndex; }
    unsigned int GetRequested() const { return m_requested; }
    unsigned int GetGrow() const { return m_grow; }
    unsigned int IsResizePending() const { return m_resizePending.load(std::memory_order_relaxed); }
    const Stream& GetStream(unsigned int half) const { return m_streams[half & 1u]; }
    const KeRenderRuntimePrimitivePool& GetPool(unsigned int half) const { return m_pools[half & 1u]; }
    KeRenderVertexDeclaration* GetDeclaration() const { return m_declaration.Get(); }

    // The class list, walked by the flip. Its link lives in m_pLinkedListNext.
    static KeCoreLinkedList<KeRenderRuntimePrimitive> ms_linkedList;
    KeRenderRuntimePrimitive* m_pLinkedListNext;

private:
    unsigned int BuildDeclaration(KeRenderContext& context);

    uint32_t m_capacity;
    uint32_t m_writeIndex;
    uint32_t m_readIndex;
    uint32_t m_requested;
    uint32_t m_grow;
    // Set by a failed request on whichever thread made it, read by the flip while
    // that thread is held in the hand-shake.
    std::atomic<uint32_t> m_resizePending;
    KeCoreRefPtr<KeRenderVertexDeclaration> m_declaration;
    Stream m_streams[k_halfCount];
    KeRenderRuntimePrimitivePool m_pools[k_halfCount];
    KeCoreMutex m_lock;
};
