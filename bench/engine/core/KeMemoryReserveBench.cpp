#include "engine/core/KeMemoryReserve.h"

#include "bench/engine/core/KeBenchPair.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

namespace {

static const KeBenchPair s_pairScoped("BM_KeMemoryReserve_ScopedChurn", "BM_Malloc_LoadChurn");
static const KeBenchPair s_pairShared("BM_KeMemoryReserve_SharedChurn", "BM_Malloc_LoadChurn");

// A stage load's heap traffic, as the reserve sees it: mostly requests of 16
// to 400 bytes with a few of some KiB, a window of live blocks replaced out of
// order. The new block goes to DoNotOptimize as a local, so that the store to
// the window's slot stays.
constexpr unsigned int k_window = 4096;

inline unsigned int LoadSize(unsigned int i)
{
    return (i % 61u) == 0 ? 2048u + (i * 131u) % 6000u : 16u + (i * 7919u) % 385u;
}

inline unsigned int LoadSlot(unsigned int i)
{
    return (i * 2654435761u) % k_window;
}

void Churn(benchmark::State& state, KeMemoryReserve* reserve)
{
    std::vector<void*> live(k_window, nullptr);
    unsigned int i = 0;
    for (auto _ : state)
    {
        void*& slot = live[LoadSlot(i)];
        reserve->Free(slot);
        void* p = reserve->Alloc(LoadSize(i));
        slot = p;
        benchmark::DoNotOptimize(p);
        ++i;
    }
    for (void* p : live)
        reserve->Free(p);
    state.SetItemsProcessed(state.iterations());
}

// The thread holds a scope, as a load's threads do: its small requests are
// carved from runs.
void BM_KeMemoryReserve_ScopedChurn(benchmark::State& state)
{
    KeMemoryReserve::ThreadScope scope;
    KeMemoryReserve* reserve = KeMemoryReserve::Process();
    if (!reserve)
        return state.SkipWithError("no process reserve");
    Churn(state, reserve);
}

// Every request through the free lists and the mutex.
void BM_KeMemoryReserve_SharedChurn(benchmark::State& state)
{
    KeMemoryReserve* reserve = KeMemoryReserve::Process();
    if (!reserve)
        return state.SkipWithError("no process reserve");
    Churn(state, reserve);
}

void BM_Malloc_LoadChurn(benchmark::State& state)
{
    std::vector<void*> live(k_window, nullptr);
    unsigned int i = 0;
    for (auto _ : state)
    {
        void*& slot = live[LoadSlot(i)];
        std::free(slot);
        void* p = std::malloc(LoadSize(i));
        slot = p;
        benchmark::DoNotOptimize(p);
        ++i;
    }
    for (void* p : live)
        std::free(p);
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_KeMemoryReserve_ScopedChurn);
BENCHMARK(BM_KeMemoryReserve_SharedChurn);
BENCHMARK(BM_Malloc_LoadChurn);
