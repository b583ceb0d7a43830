#include "engine/core/KeMemorySmallBlock.h"

#include "bench/engine/core/KeBenchPair.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

namespace {

static const KeBenchPair s_pair("BM_KeMemorySmallBlock_Churn", "BM_Malloc_Churn");

// 16 to 64-byte requests with alignment 16, keeping a window of live blocks and
// freeing them out of order, the way node and string churn looks in a frame.
// The new block goes to DoNotOptimize as a local: given the window's slot by
// reference, GCC 12 satisfied the "+m,r" operand from a stack copy and dropped
// the store to the slot once the front end's fast half was inlined around it,
// so every iteration freed null and the pools ran dry.
constexpr unsigned int k_window = 1024;

inline unsigned int ChurnSize(unsigned int i)
{
    return 16 + (i * 7919u) % 49u;
}

inline unsigned int ChurnSlot(unsigned int i)
{
    return (i * 2654435761u) % k_window;
}

KeMemorySmallBlock* SharedAllocator()
{
    static KeMemorySmallBlock* s_pAllocator = KeMemorySmallBlock::CreateBound(k_SMALL_BLOCK_SIZES, 8);
    return s_pAllocator;
}

void BM_KeMemorySmallBlock_Churn(benchmark::State& state)
{
    KeMemorySmallBlock* pAllocator = SharedAllocator();
    std::vector<void*> live(k_window, nullptr);
    unsigned int i = 0;
    for (auto _ : state)
    {
        void*& slot = live[ChurnSlot(i)];
        KeMemorySmallBlock::LockedFree(pAllocator, slot, 0);
        void* p = KeMemorySmallBlock::LockedAlloc(pAllocator, ChurnSize(i), 16, 0, 0);
        slot = p;
        benchmark::DoNotOptimize(p);
        ++i;
    }
    for (void* p : live)
        KeMemorySmallBlock::LockedFree(pAllocator, p, 0);
    state.SetItemsProcessed(state.iterations());
}

void BM_Malloc_Churn(benchmark::State& state)
{
    std::vector<void*> live(k_window, nullptr);
    unsigned int i = 0;
    for (auto _ : state)
    {
        void*& slot = live[ChurnSlot(i)];
        std::free(slot);
        void* p = std::malloc(ChurnSize(i));
        slot = p;
        benchmark::DoNotOptimize(p);
        ++i;
    }
    for (void* p : live)
        std::free(p);
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_KeMemorySmallBlock_Churn);
BENCHMARK(BM_Malloc_Churn);

namespace {

static const KeBenchPair s_pairUnlocked("BM_KeMemorySmallBlock_ChurnNoLock", "BM_Malloc_Churn");

// The pools alone, as a caller that already serialises its own allocations sees them.
void BM_KeMemorySmallBlock_ChurnNoLock(benchmark::State& state)
{
    KeMemorySmallBlock* pAllocator = SharedAllocator();
    std::vector<void*> live(k_window, nullptr);
    unsigned int i = 0;
    for (auto _ : state)
    {
        void*& slot = live[ChurnSlot(i)];
        if (slot != nullptr)
            pAllocator->Free(slot);
        void* p = pAllocator->Align(ChurnSize(i), 16);
        slot = p;
        benchmark::DoNotOptimize(p);
        ++i;
    }
    for (void* p : live)
        pAllocator->Free(p);
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_KeMemorySmallBlock_ChurnNoLock);
