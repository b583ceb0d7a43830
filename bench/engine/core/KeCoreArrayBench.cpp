/*
 * Compares appending to an engine array with appending to std::vector, for a small and a larger
 * element type. Two templates hold the same loop, one per container, and thin wrappers give each
 * combination the name under which it is registered and paired.
 */
#include "engine/core/KeCoreArray.h"

#include "bench/engine/core/KeBenchPair.h"
#include "engine/core/KeVector4.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// Pairs are matched by text, so both strings must equal the names of the benchmark functions
// below.
static const KeBenchPair s_pairInt("BM_KeCoreArray_AppendInt", "BM_StdVector_AppendInt");
static const KeBenchPair s_pairVector("BM_KeCoreArray_AppendVector4", "BM_StdVector_AppendVector4");

// Builds a fresh array of n elements per iteration, growth included.
template <class T>
void AppendKe(benchmark::State& state, const T& value)
{
    const unsigned int n = (unsigned int)state.range(0);
    for (auto _ : state)
    {
        KeCoreArray<T> array;
        for (unsigned int i = 0; i < n; ++i)
            array.Add(value);
        benchmark::DoNotOptimize(array.GetData());
        // Makes the compiler treat memory as read here, so the element writes can't be dropped.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

template <class T>
void AppendStd(benchmark::State& state, const T& value)
{
    const unsigned int n = (unsigned int)state.range(0);
    for (auto _ : state)
    {
        std::vector<T> array;
        for (unsigned int i = 0; i < n; ++i)
            array.push_back(value);
        benchmark::DoNotOptimize(array.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_KeCoreArray_AppendInt(benchmark::State& state) { AppendKe(state, 7); }
void BM_StdVector_AppendInt(benchmark::State& state) { AppendStd(state, 7); }
void BM_KeCoreArray_AppendVector4(benchmark::State& state) { AppendKe(state, KeVector4(1, 2, 3, 4)); }
void BM_StdVector_AppendVector4(benchmark::State& state) { AppendStd(state, KeVector4(1, 2, 3, 4)); }

}  // namespace

// Gives sizes 64, 512, 4096 and 32768. A subject and its baseline need the same sizes, as a result
// without a counterpart gets no ratio.
BENCHMARK(BM_KeCoreArray_AppendInt)->RangeMultiplier(8)->Range(64, 1 << 15);
BENCHMARK(BM_StdVector_AppendInt)->RangeMultiplier(8)->Range(64, 1 << 15);
BENCHMARK(BM_KeCoreArray_AppendVector4)->RangeMultiplier(8)->Range(64, 1 << 15);
BENCHMARK(BM_StdVector_AppendVector4)->RangeMultiplier(8)->Range(64, 1 << 15);
