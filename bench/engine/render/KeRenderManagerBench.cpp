// Queue throughput of the render manager (records through the ring and the frame
// hand-shake, run on the render thread) against calling the same function
// directly, and the cost of an empty frame's hand-shake.

#include "engine/render/KeRenderManager.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace
{
class Work
{
public:
    void Run(KeRenderContext&) { ++m_count; }
    void RunWith(KeRenderContext&, uint32_t* value) { m_count += *value; }
    uint64_t m_count = 0;
};

// Opens the manager for one benchmark run; headless unless the caller chose a driver.
class ManagerScope
{
public:
    explicit ManagerScope(uint32_t threaded, uint32_t ringBytes = 2097152)
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        KeRenderManagerInitParams init;
        init.m_threaded = threaded;
        init.m_taskBufferSize = ringBytes;
        KeRenderDisplayParams display;
        display.m_width = 64;
        display.m_height = 48;
        m_ok = KeRenderManager::Open(init, display) != 0;
    }
    ~ManagerScope() { KeRenderManager::Close(); }
    bool m_ok;
};

void BM_KeRenderManager_QueueThroughput(benchmark::State& state)
{
    ManagerScope scope(uint32_t(state.range(1)));
    if (!scope.m_ok)
    {
        state.SkipWithError("no render device");
        return;
    }
    KeRenderManager& manager = *g_pRenderManager;
    Work work;
    const int64_t tasksPerFrame = state.range(0);
    for (auto _ : state)
    {
        for (int64_t i = 0; i < tasksPerFrame; ++i)
            manager.AddTask(&work, &Work::Run);
        manager.Synchronise();
    }
    manager.Flush();
    benchmark::DoNotOptimize(work.m_count);
    state.SetItemsProcessed(state.iterations() * tasksPerFrame);
}
// Args: tasks per frame, threaded.
BENCHMARK(BM_KeRenderManager_QueueThroughput)
    ->ArgsProduct({{64, 1024, 8192}, {0, 1}})
    ->ArgNames({"tasks", "threaded"});

void BM_KeRenderManager_QueueCopiedParameter(benchmark::State& state)
{
    ManagerScope scope(1);
    if (!scope.m_ok)
    {
        state.SkipWithError("no render device");
        return;
    }
    KeRenderManager& manager = *g_pRenderManager;
    Work work;
    const int64_t tasksPerFrame = state.range(0);
    uint32_t one = 1;
    for (auto _ : state)
    {
        for (int64_t i = 0; i < tasksPerFrame; ++i)
            manager.AddTaskCopy(&work, &Work::RunWith, &one, sizeof(one));
        manager.Synchronise();
    }
    manager.Flush();
    benchmark::DoNotOptimize(work.m_count);
    state.SetItemsProcessed(state.iterations() * tasksPerFrame);
}
BENCHMARK(BM_KeRenderManager_QueueCopiedParameter)->Arg(1024);

// A frame larger than a 64 KiB ring: unthreaded, everything past the ring spills
// to the overflow chain; threaded, the writer also waits while the render thread
// drains. Compare with the 2 MiB ring of BM_KeRenderManager_QueueThroughput (room
// for the whole frame) and with BM_PlainFunctionCall.
void BM_KeRenderManager_QueueBeyondTheRing(benchmark::State& state)
{
    ManagerScope scope(uint32_t(state.range(1)), 65536);
    if (!scope.m_ok)
    {
        state.SkipWithError("no render device");
        return;
    }
    KeRenderManager& manager = *g_pRenderManager;
    Work work;
    const int64_t tasksPerFrame = state.range(0);
    for (auto _ : state)
    {
        for (int64_t i = 0; i < tasksPerFrame; ++i)
            manager.AddTask(&work, &Work::Run);
        manager.Synchronise();
    }
    manager.Flush();
    benchmark::DoNotOptimize(work.m_count);
    state.SetItemsProcessed(state.iterations() * tasksPerFrame);
    state.counters["spilled"] = double(manager.GetSpillCount());
}
BENCHMARK(BM_KeRenderManager_QueueBeyondTheRing)->ArgsProduct({{8192}, {0, 1}})->ArgNames({"tasks", "threaded"});

// Tasks that keep the render thread busy for a while each, so that it is still
// running one frame's records when the next frame is queued.
class SlowWork
{
public:
    void Run(KeRenderContext&)
    {
        for (uint32_t i = 0; i < 256; ++i)
        {
            m_count += i;
            benchmark::ClobberMemory();
        }
    }
    uint64_t m_count = 0;
};

// Threaded, a frame that fits a 64 KiB ring alone but not beside the previous
// frame, which the render thread is still running: the writer waits for it to
// drain and nothing spills (the "spilled" counter stays 0). The baseline is the
// same frames into a 2 MiB ring, where the whole of both frames fits.
void BM_KeRenderManager_QueueWaitingForTheRenderThread(benchmark::State& state)
{
    ManagerScope scope(1, uint32_t(state.range(0)));
    if (!scope.m_ok)
    {
        state.SkipWithError("no render device");
        return;
    }
    KeRenderManager& manager = *g_pRenderManager;
    SlowWork work;
    // 512 records of 64 bytes: half the small ring.
    const int64_t tasksPerFrame = 512;
    for (auto _ : state)
    {
        for (int64_t i = 0; i < tasksPerFrame; ++i)
            manager.AddTask(&work, &SlowWork::Run);
        manager.Synchronise();
    }
    manager.Flush();
    benchmark::DoNotOptimize(work.m_count);
    state.SetItemsProcessed(state.iterations() * tasksPerFrame);
    state.counters["spilled"] = double(manager.GetSpillCount());
    state.counters["peakBytes"] = double(manager.GetPeakBytes());
}
BENCHMARK(BM_KeRenderManager_QueueWaitingForTheRenderThread)
    ->Arg(65536)
    ->Arg(2097152)
    ->ArgName("ringBytes")
    ->UseRealTime();

// Baseline: the same member function called directly through a pointer the
// compiler cannot see through.
void BM_PlainFunctionCall(benchmark::State& state)
{
    KeRenderContext* context = new KeRenderContext();
    Work work;
    void (Work::*member)(KeRenderContext&) = &Work::Run;
    benchmark::DoNotOptimize(member);
    const int64_t tasksPerFrame = state.range(0);
    for (auto _ : state)
    {
        for (int64_t i = 0; i < tasksPerFrame; ++i)
        {
            (work.*member)(*context);
            benchmark::ClobberMemory();
        }
    }
    benchmark::DoNotOptimize(work.m_count);
    state.SetItemsProcessed(state.iterations() * tasksPerFrame);
    delete context;
}
BENCHMARK(BM_PlainFunctionCall)->Arg(64)->Arg(1024)->Arg(8192);

// One frame with nothing queued but the hand-shake's own records.
void BM_KeRenderManager_EmptyFrameHandshake(benchmark::State& state)
{
    ManagerScope scope(uint32_t(state.range(0)));
    if (!scope.m_ok)
    {
        state.SkipWithError("no render device");
        return;
    }
    KeRenderManager& manager = *g_pRenderManager;
    for (auto _ : state)
        manager.Synchronise();
}
BENCHMARK(BM_KeRenderManager_EmptyFrameHandshake)->Arg(0)->Arg(1)->ArgName("threaded")->Unit(benchmark::kMicrosecond);
} // namespace
