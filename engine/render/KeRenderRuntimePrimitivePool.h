#pragma once

#include "engine/core/KeCorePtrArray.h"

#include <cstdint>

class KeRenderContext;
class KeRenderRuntimePrimitivePacketInternal;

// The draw packets of one runtime-primitive half. Packets are allocated the first
// time a frame needs that many and then kept for the pool's lifetime, so a steady
// frame allocates nothing: a flip only lets go of what the packets held. Owned by
// KeRenderRuntimePrimitive; the game thread adds packets to the write half's pool
// under the primitive's lock, the render thread draws and rewinds.
class KeRenderRuntimePrimitivePool
{
public:
    static constexpr uint32_t k_none = 0xFFFFFFFFu;

    KeRenderRuntimePrimitivePool();
    ~KeRenderRuntimePrimitivePool();
    KeRenderRuntimePrimitivePool(const KeRenderRuntimePrimitivePool&) = delete;
    KeRenderRuntimePrimitivePool& operator=(const KeRenderRuntimePrimitivePool&) = delete;

    // The next packet, reset. Returns null, changing nothing, when a new packet was
    // needed and could not be allocated.
    KeRenderRuntimePrimitivePacketInternal* AddNewPrim();
    // The packet opened last this frame, null when none.
    KeRenderRuntimePrimitivePacketInternal* GetLastPrim() const;
    // Draws the packets in use in the order they were opened.
    void RenderThreadRender(KeRenderContext& context, unsigned int pass);
    // Releases every reference of the packets in use and forgets them (the flip,
    // context loss, re-creation); the packets stay allocated for reuse.
    void ReleaseAll();

    // Packets in use this frame.
    unsigned int GetUsedCount() const { return m_lastUsed == k_none ? 0u : m_lastUsed + 1u; }
    // Packets allocated so far (in use or kept for reuse).
    unsigned int GetAllocatedCount() const { return m_packets.GetCount(); }
    KeRenderRuntimePrimitivePacketInternal* GetPrim(unsigned int index) const;

private:
    uint32_t m_lastUsed;
    KeCorePtrArray<KeRenderRuntimePrimitivePacketInternal> m_packets;
};
