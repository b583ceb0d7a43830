#pragma once

#include <cstdint>

class KeRenderContext;

// The clocks and the GPU wait behind KeRenderPassTimings.
class KeRenderPassTimings_Platform
{
public:
    // Returns once the GPU has done everything queued so far (glFinish).
    static void RenderThreadFinish(KeRenderContext& context);
    // CPU time of the calling thread, of the whole process, and the monotonic
    // clock, in nanoseconds (0 when the clock cannot be read).
    static uint64_t GetThreadCpuNs();
    static uint64_t GetProcessCpuNs();
    static uint64_t GetWallNs();
};
