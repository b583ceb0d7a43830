/*
 * Times KeNameHash against the standard string_view hash on identical generated text of 24, 4096
 * and 65536 bytes, reporting throughput in bytes.
 */
#include "engine/core/KeNameHash.h"

#include "bench/engine/core/KeBenchPair.h"

#include <benchmark/benchmark.h>

#include <functional>
#include <string>
#include <string_view>

namespace {

static const KeBenchPair s_pair("BM_KeNameHash", "BM_StdHashStringView");

// Printable text without zero bytes, like resource paths.
std::string MakeText(size_t length)
{
    std::string text(length, 'a');
    // The fixed seed gives both benchmarks the same bytes for a given length.
    unsigned int seed = 12345;
    for (char& c : text)
    {
        seed = seed * 1103515245u + 12345u;
        // Uses the high bits, since this generator's low bits repeat quickly; remainders 0 to 94
        // become codes 32 to 126.
        c = (char)(' ' + (seed >> 16) % 95);
    }
    return text;
}

void BM_KeNameHash(benchmark::State& state)
{
    const std::string text = MakeText((size_t)state.range(0));
    // KeNameHash receives no length, unlike the string_view hasher, which is handed the size.
    for (auto _ : state)
        benchmark::DoNotOptimize(KeNameHash(text.c_str()));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_StdHashStringView(benchmark::State& state)
{
    const std::string text = MakeText((size_t)state.range(0));
    const std::hash<std::string_view> hasher;
    for (auto _ : state)
        benchmark::DoNotOptimize(hasher(std::string_view(text)));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

}  // namespace

BENCHMARK(BM_KeNameHash)->Arg(24)->Arg(4096)->Arg(1 << 16);
BENCHMARK(BM_StdHashStringView)->Arg(24)->Arg(4096)->Arg(1 << 16);
