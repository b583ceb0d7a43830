/*
 * Compares drawing 32-bit numbers from the engine's generator and from std::mt19937, both seeded
 * alike. The generators are set up outside the timed loop and carry their state from one iteration
 * to the next.
 */
#include "engine/core/KeCoreRandom.h"

#include "bench/engine/core/KeBenchPair.h"

#include <benchmark/benchmark.h>

#include <random>

namespace {

static const KeBenchPair s_pair("BM_KeCoreRandom_U32", "BM_StdMt19937_U32");

// Draws in blocks so the twist (once per 624 draws) is amortised as in use.
void BM_KeCoreRandom_U32(benchmark::State& state)
{
    KeCoreRandom rng;
    rng.init_genrand(5489u);
    const int draws = static_cast<int>(state.range(0));
    for (auto _ : state)
    {
        unsigned int sum = 0;
        // Unsigned, so the sum wraps harmlessly; it exists to keep the draws from being optimised
        // away.
        for (int i = 0; i < draws; ++i) sum += rng.genrand_u32();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * draws);
}

void BM_StdMt19937_U32(benchmark::State& state)
{
    std::mt19937 rng(5489u);
    const int draws = static_cast<int>(state.range(0));
    for (auto _ : state)
    {
        unsigned int sum = 0;
        for (int i = 0; i < draws; ++i) sum += static_cast<unsigned int>(rng());
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * draws);
}

// 624 draws cover one twist per iteration, 10000 about sixteen.
BENCHMARK(BM_KeCoreRandom_U32)->Arg(624)->Arg(10000);
BENCHMARK(BM_StdMt19937_U32)->Arg(624)->Arg(10000);

}  // namespace
