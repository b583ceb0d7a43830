#include "game/trackgen/TrackGenerator.h"

#include "game/trackgen/TrackGen.h"
#include "game/trackgen/TrackGenTunables.h"
#include "tests/game/trackgen/TrackGenTestStages.h"

#include <benchmark/benchmark.h>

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

// The whole road: spline, height maps, heights, widths, mesh, undulation.
static void BM_TrackGenerator_GenerateRoad5km(benchmark::State& state)
{
    const TrackGenParameters params = FiveKilometreStage();
    const TrackGenTunables tunables;
    const TrackGenerator generator(tunables);
    unsigned long long vertices = 0;
    for (auto _ : state)
    {
        TrackGenOutput output;
        const eTrackGenResult result = generator.GenerateMesh(params, output);
        benchmark::DoNotOptimize(result);
        vertices = output.m_pMesh ? output.m_pMesh->m_vertices.GetCount() : 0;
    }
    state.counters["vertices"] = double(vertices);
}
BENCHMARK(BM_TrackGenerator_GenerateRoad5km)->Unit(benchmark::kMillisecond);
