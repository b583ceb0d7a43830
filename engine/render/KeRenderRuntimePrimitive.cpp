#include "engine/render/KeRenderRuntimePrimitive.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/core/KeCoreMutexLock.h"
#include "engine/render/KeRenderIndexStream.h"
#include "engine/render/KeRenderManagedResource.h"
#include "engine/render/KeRenderManager.h"
#include "engine/render/KeRenderMaterial.h"
#include "engine/render/KeRenderRuntimePrimitivePacketInternal.h"
#include "engine/render/KeRenderVertexDeclaration.h"
#include "engine/render/KeRenderVertexDeclarationPacket.h"
#include "engine/render/KeRenderVertexDeclarationStream.h"
#include "engine/render/KeRenderVertexStream.h"

#include <cstddef>

KeCoreLinkedList<KeRenderRuntimePrimitive> KeRenderRuntimePrimitive::ms_linkedList;

namespace
{
constexpr unsigned int k_managedLevel = 1;

// The declaration elements, in shader attribute order (position, colour, uv).
struct DeclarationElement
{
    uint16_t m_offset;
    uint8_t m_type;
    uint8_t m_count;
    uint8_t m_usage;
};
constexpr DeclarationElement k_elements[] = {
    {uint16_t(offsetof(KeRenderRuntimeVertexPosCol, m_x)), 5, 4, 1},
    {uint16_t(offsetof(KeRenderRuntimeVertexPosCol, m_colour)), 2, 4, 3},
    {uint16_t(offsetof(KeRenderRuntimeVertexPosCol, m_u)), 5, 2, 4},
};
static_assert(offsetof(KeRenderRuntimeVertexPosCol, m_colour) == 16, "colour follows the position");
static_assert(offsetof(KeRenderRuntimeVertexPosCol, m_u) == 20, "uv follows the colour");

uint32_t SaturatingAdd(uint32_t a, uint32_t b)
{
    const uint64_t sum = uint64_t(a) + b;
    return sum > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(sum);
}
} // namespace

KeRenderRuntimePrimitive::KeRenderRuntimePrimitive()
    : m_pLinkedListNext(nullptr), m_capacity(0), m_writeIndex(0), m_readIndex(1), m_requested(0), m_grow(0),
      m_resizePending(0)
{
    if (g_pKeRenderManagedResource)
        g_pKeRenderManagedResource->RegisterResource(this, k_managedLevel);
    // Last, so the flip never meets a half-built instance.
    ms_linkedList.Add(this);
}

KeRenderRuntimePrimitive::~KeRenderRuntimePrimitive()
{
    if (g_pKeRenderManagedResource)
        g_pKeRenderManagedResource->UnregisterResource(this, k_managedLevel);
    ms_linkedList.Remove(this);
}

unsigned int KeRenderRuntimePrimitive::BuildDeclaration(KeRenderContext& context)
{
    constexpr unsigned int count = sizeof(k_elements) / sizeof(k_elements[0]);
    KeRenderVertexDeclarationPacket packet;
    if (!packet.Create(count))
        return 0;
    for (unsigned int i = 0; i < count; ++i)
        packet.m_elements.Get()[i].Create(0, k_elements[i].m_offset, k_elements[i].m_type, k_elements[i].m_count,
                                          k_elements[i].m_usage, 0);
    KeRenderVertexDeclaration* declaration = KeCoreAllocator::New<KeRenderVertexDeclaration>();
    if (!declaration)
        return 0;
    m_declaration = declaration;
    declaration->RenderThreadCreate(context, &packet);
    return 1;
}

void KeRenderRuntimePrimitive::RenderThreadCreate(KeRenderContext& context,
                                                  KeRenderRuntimePrimitiveCreationParams* params)
{
    const KeRenderRuntimePrimitiveCreationParams defaults;
    const KeRenderRuntimePrimitiveCreationParams& chosen = params ? *params : defaults;
    // Requests may arrive from the game thread meanwhile; they see either the old
    // halves or the finished new ones.
    KeCoreMutexLock lock(m_lock);
    m_capacity = chosen.m_capacity;
    m_grow = chosen.m_grow ? 1u : 0u;
    m_resizePending.store(0, std::memory_order_relaxed);
    m_requested = 0;
    if (!BuildDeclaration(context))
    {
        m_capacity = 0;
        return;
    }
    RenderThreadCreateBuffers(context);
}

void KeRenderRuntimePrimitive::RenderThreadCreateBuffers(KeRenderContext& context)
{
    // Requests from other threads must not see the halves half-built.
    KeCoreMutexLock lock(m_lock);
    const unsigned int stride = m_declaration ? m_declaration->RenderThreadGetStride(context, 0) : 0;
    unsigned int built = m_capacity != 0 && stride == sizeof(Vertex);
    for (unsigned int half = 0; half < k_halfCount && built; ++half)
        built = m_streams[half].RenderThreadCreate(context, stride, m_capacity);
    if (!built)
    {
        for (unsigned int half = 0; half < k_halfCount; ++half)
            m_streams[half].RenderThreadDestroy(context);
        m_capacity = 0;
        return;
    }
    // Packets of the write half name its old streams; a request merging into one
    // of them would land in the new ones. The read half's packets keep drawing
    // from the old streams they hold.
    m_pools[m_writeIndex].ReleaseAll();
    m_streams[m_writeIndex].RenderThreadLock(context);
}

unsigned int KeRenderRuntimePrimitive::GetBuffer(const KeCoreRefPtr<KeRenderMaterial>& material,
                                                 eKeRenderPrimitiveType type, unsigned int indexCount,
                                                 unsigned int vertexCount, Packet& window)
{
    KeCoreMutexLock lock(m_lock);
    window.m_pIndices = nullptr;
    window.m_pVertices = nullptr;
    window.m_baseVertex = 0;

    const uint32_t requestedBefore = m_requested;
    m_requested = SaturatingAdd(m_requested, indexCount > vertexCount ? indexCount : vertexCount);

    Stream& stream = m_streams[m_writeIndex];
    KeRenderRuntimePrimitivePool& pool = m_pools[m_writeIndex];
    // An unlocked half (lost context) has nowhere to put the vertices: a packet
    // counted without them would draw whatever the buffer held.
    const bool fits = m_capacity != 0 && stream.IsLocked() &&
                      uint64_t(stream.GetIndexCount()) + indexCount <= stream.GetCapacity() &&
                      uint64_t(stream.GetVertexCount()) + vertexCount <= stream.GetCapacity();

    KeRenderRuntimePrimitivePacketInternal* packet = nullptr;
    bool opened = false;
    if (fits)
    {
        KeRenderRuntimePrimitivePacketInternal* last = pool.GetLastPrim();
        const bool listType = type == eKeRenderPrimitiveType_Lines || type == eKeRenderPrimitiveType_Triangles;
        if (last && last->m_material.Get() == material.Get() && last->m_type == type && listType &&
            (last->m_indexStream != nullptr) == (indexCount != 0) &&
            (indexCount == 0 || uint64_t(last->m_vertexCount) + vertexCount <= k_maxIndexedPacketVertices))
            packet = last;
        else
        {
            packet = pool.AddNewPrim();
            opened = packet != nullptr;
        }
    }

    if (!packet)
    {
        if (m_grow && requestedBefore <= m_capacity)
            m_resizePending.store(1, std::memory_order_relaxed);
        return 0;
    }

    const uint32_t startVertex = stream.GetVertexCount();
    const uint32_t startIndex = stream.GetIndexCount();
    window.m_baseVertex = packet->m_vertexCount;
    stream.AllocateVerts(indexCount, vertexCount, &window.m_pIndices, &window.m_pVertices);
    packet->m_indexCount += indexCount;
    packet->m_vertexCount += vertexCount;
    if (opened)
    {
        packet->m_declaration = m_declaration;
        packet->m_indexStream = indexCount ? stream.GetIndexStream() : nullptr;
        packet->m_vertexStreams[0] = stream.GetVertexStream();
        packet->m_material = material;
        packet->m_type = type;
        packet->m_startVertex = startVertex;
        packet->m_startIndex = indexCount ? startIndex : startVertex;
    }
    return 1;
}

void KeRenderRuntimePrimitive::RenderThreadRender(KeRenderContext& context, unsigned int pass)
{
    if (m_capacity == 0)
        return;
    m_pools[m_readIndex].RenderThreadRender(context, pass);
}

void KeRenderRuntimePrimitive::RenderThreadFlipAllBuffers(KeRenderContext& context)
{
    for (KeRenderRuntimePrimitive* primitive = ms_linkedList.GetHead(); primitive;
         primitive = primitive->m_pLinkedListNext)
        primitive->RenderThreadFlipBuffers(context, nullptr);
}

void KeRenderRuntimePrimitive::RenderThreadFlipBuffers(KeRenderContext& context, void*)
{
    KeCoreMutexLock lock(m_lock);
    m_writeIndex = m_writeIndex ? 0u : 1u;
    m_readIndex = m_readIndex ? 0u : 1u;
    m_streams[m_readIndex].RenderThreadUnlock(context);

    if (m_resizePending.exchange(0, std::memory_order_relaxed) && m_capacity != 0)
    {
        uint32_t capacity = SaturatingAdd(m_requested, k_growStep);
        const uint32_t stepped = SaturatingAdd(m_capacity, k_growStep);
        if (stepped > capacity)
            capacity = stepped;
        if (capacity > k_maxCapacity)
            capacity = k_maxCapacity;
        if (capacity > m_capacity)
        {
            const uint32_t previous = m_capacity;
            m_capacity = capacity;
            // The packets of the half just written keep their old streams and draw
            // from them; both halves start again on new, larger ones.
            RenderThreadCreateBuffers(context);
            if (m_capacity == 0)
            {
                // Could not enlarge: stay at the old size rather than lose the primitive.
                m_capacity = previous;
                RenderThreadCreateBuffers(context);
            }
        }
    }

    m_streams[m_writeIndex].RenderThreadLock(context);
    // Everything the packets held goes here, on the render thread: a request later
    // reusing a packet must never drop the last reference to a stream a resize
    // replaced, since freeing a stream takes the managed-resource lock, which the
    // release hook holds while it waits for this instance's lock.
    m_pools[m_writeIndex].ReleaseAll();
    m_requested = 0;
}

void KeRenderRuntimePrimitive::RenderThreadPendResize(KeRenderContext&)
{
    m_resizePending.store(1, std::memory_order_relaxed);
}

void KeRenderRuntimePrimitive::RenderThreadRestoreManagedResource(KeRenderContext& context, void* object)
{
    KeRenderRuntimePrimitive* primitive = static_cast<KeRenderRuntimePrimitive*>(object);
    KeCoreMutexLock lock(primitive->m_lock);
    if (primitive->m_capacity != 0)
        primitive->m_streams[primitive->m_writeIndex].RenderThreadLock(context);
}

void KeRenderRuntimePrimitive::RenderThreadReleaseManagedResource(KeRenderContext& context, void* object)
{
    KeRenderRuntimePrimitive* primitive = static_cast<KeRenderRuntimePrimitive*>(object);
    KeCoreMutexLock lock(primitive->m_lock);
    for (unsigned int half = 0; half < k_halfCount; ++half)
    {
        primitive->m_pools[half].ReleaseAll();
        // The streams lose their lock with the context; forgetting the write bases
        // now makes requests fail until the restore locks the half again.
        primitive->m_streams[half].RenderThreadUnlock(context);
    }
}

unsigned int KeRenderRuntimePrimitive::DestroyAfterQueuedTasks(KeRenderRuntimePrimitive* primitive)
{
    if (!primitive)
        return 1;
    if (!g_pRenderManager)
    {
        KeCoreAllocator::Delete(primitive);
        return 1;
    }
    return g_pRenderManager->AddTaskStatic(&KeRenderRuntimePrimitive::RenderThreadDestroy, primitive);
}

void KeRenderRuntimePrimitive::RenderThreadDestroy(KeRenderContext&, KeRenderRuntimePrimitive** primitive)
{
    if (primitive)
        KeCoreAllocator::Delete(*primitive);
}
