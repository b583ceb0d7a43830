#include "game/trackgen/TrackGenerator.h"

#include "game/trackgen/TrackGen.h"
#include "game/trackgen/TrackGenTunables.h"
#include "game/trackgen/TrackGeneratorMaths.h"
#include "tests/game/trackgen/TrackGenTestStages.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/core/KeCoreRandom.h"

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>

#include <atomic>
#include <cstring>

namespace
{
// The named scene: the shared 5 km open stage with the product LOD setup.
TrackGenParameters FiveKilometreStage()
{
    TrackGenParameters params = TrackGenTestStages::OpenStage(1234, 5000.0f);
    params.m_fSegmentWidthScale = TrackGen::k_productLodSetup.m_fSegmentWidthScale;
    params.m_fSplineStepsScale = TrackGen::k_productLodSetup.m_fSplineStepsScale;
    params.m_fBorderSegmentWidthScale = TrackGen::k_productLodSetup.m_fBorderSegmentWidthScale;
    params.m_uTrackMeshLodFlag = TrackGen::k_productLodSetup.m_uTrackMeshLodFlag;
    params.m_bNewGeneration = TrackGen::k_productLodSetup.m_bNewGeneration;
    params.m_bUseTurnAngleCurve = TrackGen::k_productLodSetup.m_bNewGeneration;
    return params;
}
}

// Baseline: the control-point walk and spline interpolation alone.
static void BM_TrackGenerator_GenerateSpline5km(benchmark::State& state)
{
    const TrackGenParameters params = FiveKilometreStage();
    const TrackGenTunables tunables;
    const TrackGenerator generator(tunables);
    for (auto _ : state)
    {
        KeCoreRefPtr<Spline> spline = generator.GenerateSpline(params, nullptr);
        benchmark::DoNotOptimize(spline.Get());
    }
    state.SetLabel("centre line only");
}
BENCHMARK(BM_TrackGenerator_GenerateSpline5km)->Unit(benchmark::kMillisecond);

namespace
{
// Peak bytes held through the engine allocation hooks while counting is on.
// The hooks stay installed for the rest of the process once set, so a block
// made before counting started is still freed through the original hook.
// The block size is read back from the default back end's header (total * 2
// in the 32 bits 16 bytes before the block), the same figure counted at
// allocation, so frees of blocks made before counting never go negative.
struct PeakCounter
{
    static inline KeCoreAllocator::AllocateFunc ms_pAllocate = nullptr;
    static inline KeCoreAllocator::FreeFunc ms_pFree = nullptr;
    static inline std::atomic<long long> ms_current{0};
    static inline std::atomic<long long> ms_peak{0};

    static long long BlockBytes(void* pMemory)
    {
        unsigned int header = 0;
        std::memcpy(&header, (unsigned char*)pMemory - 16, sizeof(header));
        return (long long)(header >> 1);
    }
    static void* Allocate(unsigned int size, unsigned int alignment)
    {
        void* pMemory = ms_pAllocate(size, alignment);
        if (pMemory == nullptr)
            return nullptr;
        const long long now = ms_current.fetch_add(BlockBytes(pMemory)) + BlockBytes(pMemory);
        long long peak = ms_peak.load();
        while (now > peak && !ms_peak.compare_exchange_weak(peak, now))
        {
        }
        return pMemory;
    }
    static void Free(void* pMemory)
    {
        if (pMemory != nullptr)
            ms_current.fetch_sub(BlockBytes(pMemory));
        ms_pFree(pMemory);
    }
    // Starts a fresh peak measured from what is held now.
    static void Begin()
    {
        if (ms_pAllocate == nullptr)
        {
            ms_pAllocate = KeCoreAllocator::ms_pAllocateFunc;
            ms_pFree = KeCoreAllocator::ms_pFreeFunc;
            KeCoreAllocator::ms_pAllocateFunc = &Allocate;
            KeCoreAllocator::ms_pFreeFunc = &Free;
        }
        ms_peak.store(ms_current.load());
    }
    // Bytes above the level held at Begin.
    static long long PeakSinceBegin(long long base) { return ms_peak.load() - base; }
};

long long MaxRssKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}
}

// The whole stage: road plus terrain cells, triangulation, welding, heights,
// normals and UVs. Reports the peak engine heap the generation held (one
// generation, above what the process held before) and the process's
// resident high-water mark. std containers used inside the collision
// builder are outside the engine hooks and not in the peak.
static void BM_TrackGenerator_GenerateStage5km(benchmark::State& state)
{
    const TrackGenParameters params = FiveKilometreStage();
    const TrackGenTunables tunables;
    const TrackGenerator generator(tunables);
    unsigned long long vertices = 0, indices = 0;
    long long peakBytes = 0;
    const long long rssBefore = MaxRssKiB();
    bool ok = true;
    for (auto _ : state)
    {
        PeakCounter::Begin();
        const long long base = PeakCounter::ms_current.load();
        {
            TrackGenOutput output;
            const eTrackGenResult result = generator.GenerateMesh(params, output);
            ok = ok && result == TRACKGEN_OK;
            vertices = output.m_pMesh ? output.m_pMesh->m_vertices.GetCount() : 0;
            indices = output.m_pMesh ? output.m_pMesh->m_indices.GetCount() : 0;
        }
        const long long peak = PeakCounter::PeakSinceBegin(base);
        peakBytes = peak > peakBytes ? peak : peakBytes;
    }
    if (!ok)
        state.SkipWithError("generation failed");
    state.counters["vertices"] = double(vertices);
    state.counters["indices"] = double(indices);
    state.counters["peak_heap_MiB"] = double(peakBytes) / (1024.0 * 1024.0);
    state.counters["maxrss_MiB"] = double(MaxRssKiB()) / 1024.0;
    state.counters["maxrss_growth_MiB"] = double(MaxRssKiB() - rssBefore) / 1024.0;
}
BENCHMARK(BM_TrackGenerator_GenerateStage5km)->Unit(benchmark::kMillisecond);

// The same stage on memory the process has handed back to the system, as the
// game's first load of a process meets it: every page the generation touches
// is fresh and faults in (zero-filled by the kernel) on first use.
static void BM_TrackGenerator_GenerateStage5kmColdMemory(benchmark::State& state)
{
    const TrackGenParameters params = FiveKilometreStage();
    const TrackGenTunables tunables;
    const TrackGenerator generator(tunables);
    bool ok = true;
    for (auto _ : state)
    {
        state.PauseTiming();
        malloc_trim(0);
        state.ResumeTiming();
        TrackGenOutput output;
        ok = ok && generator.GenerateMesh(params, output) == TRACKGEN_OK;
    }
    if (!ok)
        state.SkipWithError("generation failed");
}
BENCHMARK(BM_TrackGenerator_GenerateStage5kmColdMemory)->Unit(benchmark::kMillisecond);

namespace
{
// A height map the size of the 5 km stage's (about 16 MiB of samples).
GenericMap<float> StageSizedMap()
{
    GenericMap<float> map(2048, 2048);
    KeCoreRandom random;
    random.init_genrand(7);
    for (unsigned int i = 0; i < map.m_values.GetCount(); ++i)
        map.m_values[i] = float(random.genrand_u32() % 100000u) * 0.01f - 500.0f;
    return map;
}
}

// The range of a height map's samples, as the generator widens its height
// range over each map (five maps a stage).
static void BM_TrackGenerator_WidenOver(benchmark::State& state)
{
    const GenericMap<float> map = StageSizedMap();
    for (auto _ : state)
    {
        float lo = 1e37f, hi = -1e37f;
        TrackGeneratorMaths::WidenOver(map, lo, hi);
        benchmark::DoNotOptimize(lo);
        benchmark::DoNotOptimize(hi);
    }
}
BENCHMARK(BM_TrackGenerator_WidenOver)->Unit(benchmark::kMicrosecond);

// Baseline: the lowest and the highest sample found in two scans, one each.
static void BM_TrackGenerator_WidenOverTwoScans(benchmark::State& state)
{
    const GenericMap<float> map = StageSizedMap();
    for (auto _ : state)
    {
        const float lo = TrackGeneratorMaths::ScanBest<true>(map.m_values.GetData(), map.m_values.GetCount(), 1e37f);
        const float hi = TrackGeneratorMaths::ScanBest<false>(map.m_values.GetData(), map.m_values.GetCount(), -1e37f);
        benchmark::DoNotOptimize(lo);
        benchmark::DoNotOptimize(hi);
    }
}
BENCHMARK(BM_TrackGenerator_WidenOverTwoScans)->Unit(benchmark::kMicrosecond);
