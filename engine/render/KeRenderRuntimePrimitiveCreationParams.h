#pragma once

#include <cstdint>

// What an owner asks of a runtime primitive when it queues its creation: the
// vertices (and, separately, indices) each half holds, and whether a request that
// does not fit may enlarge both halves at the next flip. Copied into the creation
// task, so it may live on the caller's stack.
struct KeRenderRuntimePrimitiveCreationParams
{
    // Capacity used when RenderThreadCreate is given no parameters.
    static constexpr uint32_t k_defaultCapacity = 10000;

    uint32_t m_capacity = k_defaultCapacity;
    uint32_t m_grow = 0;
};
