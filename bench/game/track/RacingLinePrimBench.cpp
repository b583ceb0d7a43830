// The racing line's per-frame vertex fill on the render thread: 1000 ribbon
// points into the 6000-vertex stream (999 quads), against copying the same
// number of vertex bytes, the least any fill of that stream can cost.
#include "game/track/RacingLinePrim.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace
{
// A gently slanting ribbon: each point moves 1 along z and 0.1 along x. The distance is simply the
// index, slightly less than the true length along the points.
KeCoreArray<RacingLinePrim::VertexEntry> Points(unsigned int count)
{
    KeCoreArray<RacingLinePrim::VertexEntry> entries;
    for (unsigned int i = 0; i < count; ++i)
    {
        RacingLinePrim::VertexEntry entry;
        entry.m_vPosition = KeVector4(0.1f * float(i), 0.0f, float(i), 0.5f);
        entry.m_vSide = KeVector4(1.0f, 0.0f, 0.0f, 0.0f);
        entry.m_fDistance = float(i);
        entry.m_fAlpha = 1.0f;
        entry.m_fBraking = 0.5f;
        entries.Add(entry);
    }
    return entries;
}
}  // namespace

void BM_RacingLinePrim_FillVertices(benchmark::State& state)
{
    const KeCoreArray<RacingLinePrim::VertexEntry> entries = Points(unsigned(state.range(0)));
    // Sized for the largest ribbon whatever the argument, so the 100-point run fills only the
    // front of it.
    std::vector<RacingLinePrim::VertexData> stream(6 * RacingLinePrim::k_MAX_ENTRIES);
    for (auto _ : state)
    {
        const unsigned int written = RacingLinePrim::FillVertices(entries, 0.2f, 0.4f, 0.04f,
                                                                  unsigned(stream.size()), stream.data());
        benchmark::DoNotOptimize(written);
        // The line above keeps only the returned count alive; this makes the compiler treat the
        // vertex writes as observed too.
        benchmark::ClobberMemory();
    }
    // n points bound n - 1 quads of six vertices each: 100 points give 594 vertices, 1000 give
    // 5994.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(6 * (state.range(0) - 1)) *
                            int64_t(sizeof(RacingLinePrim::VertexData)));
}
BENCHMARK(BM_RacingLinePrim_FillVertices)->Arg(100)->Arg(1000);

void BM_Memcpy_SameVertexBytes_Baseline(benchmark::State& state)
{
    // The same byte count as the fill reports, so the two rates compare directly. The argument
    // must be at least 1, as 0 would wrap to a huge size.
    const size_t bytes = size_t(6 * (state.range(0) - 1)) * sizeof(RacingLinePrim::VertexData);
    // Both buffers are written here, before the timed loop, so first-touch page costs stay out of
    // the copy.
    std::vector<unsigned char> from(bytes, 1), to(bytes);
    for (auto _ : state)
    {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(BM_Memcpy_SameVertexBytes_Baseline)->Arg(100)->Arg(1000);
