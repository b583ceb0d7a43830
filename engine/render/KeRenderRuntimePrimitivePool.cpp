/*
 * Keeps an array of draw packets and a cursor, m_lastUsed, on the one opened last. AddNewPrim
 * advances the cursor and allocates when it passes the end of the array; drawing walks the packets
 * up to it. ReleaseAll resets those packets and rewinds the cursor to k_none, so slot 0 comes
 * next.
 */
#include "engine/render/KeRenderRuntimePrimitivePool.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/render/KeRenderRuntimePrimitivePacketInternal.h"

KeRenderRuntimePrimitivePool::KeRenderRuntimePrimitivePool() : m_lastUsed(k_none)
{
}

KeRenderRuntimePrimitivePool::~KeRenderRuntimePrimitivePool()
{
    for (unsigned int i = 0; i < m_packets.GetCount(); ++i)
        KeCoreAllocator::Delete(m_packets[i]);
    m_packets.IntDeleteAll();
}

KeRenderRuntimePrimitivePacketInternal* KeRenderRuntimePrimitivePool::AddNewPrim()
{
    const uint32_t next = m_lastUsed + 1u; // all ones wraps to 0
    // With 3 packets allocated, m_lastUsed 1 gives next 2, a reused slot; m_lastUsed 2 gives next
    // 3, which must be allocated.
    if (next >= m_packets.GetCount())
    {
        KeRenderRuntimePrimitivePacketInternal* packet = KeCoreAllocator::New<KeRenderRuntimePrimitivePacketInternal>();
        if (!packet)
            return nullptr;
        if (!m_packets.Add(packet))
        {
            KeCoreAllocator::Delete(packet);
            return nullptr;
        }
    }
    // Moved only once the slot exists, so a failed allocation leaves GetLastPrim and the used
    // count unchanged.
    m_lastUsed = next;
    KeRenderRuntimePrimitivePacketInternal* packet = m_packets[next];
    packet->Reset();
    return packet;
}

KeRenderRuntimePrimitivePacketInternal* KeRenderRuntimePrimitivePool::GetLastPrim() const
{
    return m_lastUsed == k_none ? nullptr : m_packets[m_lastUsed];
}

KeRenderRuntimePrimitivePacketInternal* KeRenderRuntimePrimitivePool::GetPrim(unsigned int index) const
{
    return index < GetUsedCount() ? m_packets[index] : nullptr;
}

void KeRenderRuntimePrimitivePool::RenderThreadRender(KeRenderContext& context, unsigned int pass)
{
    const unsigned int used = GetUsedCount();
    for (unsigned int i = 0; i < used; ++i)
        m_packets[i]->RenderThreadRender(context, pass);
}

void KeRenderRuntimePrimitivePool::ReleaseAll()
{
    const unsigned int used = GetUsedCount();
    for (unsigned int i = 0; i < used; ++i)
        m_packets[i]->Reset();
    m_lastUsed = k_none;
}
