#include "engine/scene/KeSceneNodeRenderContext.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

// Gathering one frame's entries into a sorted render list, against the same entries
// collected in a vector and stable-sorted by (layer, depth) afterwards. Each
// iteration empties the list first, as a scene task does per gather, so both sides
// reuse their storage.
namespace
{
struct Entry
{
    KeSceneSortKey key;
    unsigned int data;
};

std::vector<Entry> MakeEntries(unsigned int n)
{
    static const int k_layers[] = {-1000, -100, 0, 0, 0, 500, 1000};
    std::vector<Entry> entries(n);
    uint32_t state = 12345u;
    for (unsigned int i = 0; i < n; ++i)
    {
        state = state * 1664525u + 1013904223u;
        entries[i].key.m_iLayer = k_layers[(state >> 8) % 7];
        entries[i].key.m_fDepth = float((state >> 12) % 20000) * 0.01f;
        entries[i].data = i;
    }
    return entries;
}

void BM_KeSceneNodeRenderContext_GatherSorted(benchmark::State& state)
{
    const std::vector<Entry> entries = MakeEntries(unsigned(state.range(0)));
    KeSceneNodeRenderContext context;
    const unsigned int masks[] = {0x14};
    context.SetLists(1, masks);
    for (auto _ : state)
    {
        context.ClearLists();
        for (const Entry& e : entries)
            context.AddToListsWithAllBits(0x14, e.key, e.data, nullptr);
        benchmark::DoNotOptimize(context.GetList(0).m_sorted.GetData());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(entries.size()));
}

void BM_StdStableSort_GatherSorted(benchmark::State& state)
{
    const std::vector<Entry> entries = MakeEntries(unsigned(state.range(0)));
    std::vector<Entry> list;
    list.reserve(KeSceneNodeRenderContext::k_reservedEntries);
    for (auto _ : state)
    {
        list.clear();
        // Newest first among equal keys, as the render list keeps them.
        for (auto it = entries.rbegin(); it != entries.rend(); ++it)
            list.push_back(*it);
        std::stable_sort(list.begin(), list.end(), [](const Entry& a, const Entry& b) {
            return a.key.m_iLayer != b.key.m_iLayer ? a.key.m_iLayer < b.key.m_iLayer : a.key.m_fDepth < b.key.m_fDepth;
        });
        benchmark::DoNotOptimize(list.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(entries.size()));
}
} // namespace

BENCHMARK(BM_KeSceneNodeRenderContext_GatherSorted)->Arg(64)->Arg(256)->Arg(1024);
BENCHMARK(BM_StdStableSort_GatherSorted)->Arg(64)->Arg(256)->Arg(1024);
