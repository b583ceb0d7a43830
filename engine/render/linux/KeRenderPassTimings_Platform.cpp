/*
 * Reads the system clocks as plain nanosecond counts and drains the GPU with glFinish, so that two
 * readings around a piece of work can be subtracted.
 */
#include "engine/render/linux/KeRenderPassTimings_Platform.h"

#include "engine/render/KeRenderContext.h"

#include <GLES2/gl2.h>
#include <time.h>

namespace
{
uint64_t ReadClock(clockid_t clock)
{
    timespec now;
    if (clock_gettime(clock, &now) != 0)
        return 0;
    // Widened to 64 bits before the multiply: 2 s and 5 ns give 2000000005.
    return uint64_t(now.tv_sec) * 1000000000ull + uint64_t(now.tv_nsec);
}
} // namespace

void KeRenderPassTimings_Platform::RenderThreadFinish(KeRenderContext& context)
{
    // Without a current context there is no GPU work to wait for.
    if (context.m_platform.m_glContext != nullptr && context.m_platform.m_contextCurrent != 0)
        glFinish();
}

uint64_t KeRenderPassTimings_Platform::GetThreadCpuNs()
{
    return ReadClock(CLOCK_THREAD_CPUTIME_ID);
}

// Sums the process's threads, so it can advance faster than the wall clock.
uint64_t KeRenderPassTimings_Platform::GetProcessCpuNs()
{
    return ReadClock(CLOCK_PROCESS_CPUTIME_ID);
}

uint64_t KeRenderPassTimings_Platform::GetWallNs()
{
    return ReadClock(CLOCK_MONOTONIC);
}
