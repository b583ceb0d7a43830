/*
 * Times 1024 lookups per iteration in a sampled curve: the engine's linear and smooth lookups, and
 * a hand-written linear interpolation as baseline. The three read the same generated samples at
 * the same x values over the range 0 to 7000, so their times can be compared directly.
 */
#include "engine/core/KeCoreDataCurve.h"

#include "bench/engine/core/KeBenchPair.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace {

static const KeBenchPair s_pair("BM_KeCoreDataCurve_LinearLookup", "BM_PlainArray_Lerp");

// A torque-curve-sized table read at a sweep of x values, as the car reads its
// curves every physics step.
std::vector<float> MakeSamples(int count)
{
    std::vector<float> samples(static_cast<size_t>(count));
    // Gives uneven but repeatable values from 0 to 50, e.g. 111 % 101 * 0.5 = 5 for i = 3.
    for (int i = 0; i < count; ++i) samples[static_cast<size_t>(i)] = float((i * 37) % 101) * 0.5f;
    return samples;
}

void BM_KeCoreDataCurve_LinearLookup(benchmark::State& state)
{
    const std::vector<float> samples = MakeSamples(static_cast<int>(state.range(0)));
    KeCoreDataCurve curve;
    curve.Initialise(static_cast<unsigned int>(samples.size()), samples.data());
    curve.SetXLimits(0.0f, 7000.0f);
    for (auto _ : state)
    {
        float sum = 0.0f;
        // x reaches 1023 * 7.3 = 7467.9, so the last 65 lookups lie past the upper limit of 7000
        // and exercise that end of the curve too.
        for (int i = 0; i < 1024; ++i) sum += curve.LinearLookup(float(i) * 7.3f);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * 1024);
}

void BM_KeCoreDataCurve_SmoothLookup(benchmark::State& state)
{
    const std::vector<float> samples = MakeSamples(static_cast<int>(state.range(0)));
    KeCoreDataCurve curve;
    curve.Initialise(static_cast<unsigned int>(samples.size()), samples.data());
    curve.SetXLimits(0.0f, 7000.0f);
    for (auto _ : state)
    {
        float sum = 0.0f;
        for (int i = 0; i < 1024; ++i) sum += curve.SmoothLookup(float(i) * 7.3f);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * 1024);
}

// The same clamp-and-interpolate written directly over a std::vector with a
// division per lookup, as a caller without the cached inverse step would.
void BM_PlainArray_Lerp(benchmark::State& state)
{
    const std::vector<float> samples = MakeSamples(static_cast<int>(state.range(0)));
    const float xMax = 7000.0f;
    const int last = static_cast<int>(samples.size()) - 1;
    for (auto _ : state)
    {
        float sum = 0.0f;
        for (int i = 0; i < 1024; ++i)
        {
            // Maps x to a position among the samples: with 16 of them, x = 3500 gives t = 7.5, so
            // j = 7 and f = 0.5.
            const float t = std::clamp(float(i) * 7.3f / xMax, 0.0f, 1.0f) * float(last);
            // At the top end t equals last. Holding j at last - 1 makes f = 1, which yields the
            // final sample without reading past it; this needs at least two samples.
            const int j = std::min(static_cast<int>(t), last - 1);
            const float f = t - float(j);
            sum += samples[static_cast<size_t>(j)] * (1.0f - f) + samples[static_cast<size_t>(j + 1)] * f;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * 1024);
}

BENCHMARK(BM_KeCoreDataCurve_LinearLookup)->Arg(16)->Arg(256);
// The smooth lookup belongs to no pair, so its times are printed without a ratio.
BENCHMARK(BM_KeCoreDataCurve_SmoothLookup)->Arg(16)->Arg(256);
BENCHMARK(BM_PlainArray_Lerp)->Arg(16)->Arg(256);

}  // namespace
