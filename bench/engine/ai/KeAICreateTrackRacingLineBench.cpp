#include "engine/ai/KeAICreateTrackRacingLine.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
// A 5 km winding stage at 2 m spacing (2500 cross-sections, 8 m road).
void FillStage(KeAICreateTrackRacingLine& line)
{
    KeVector4 p(0, 0, 0, 1);
    float heading = 0.0f;
    for (int i = 0; i < 2500; ++i)
    {
        heading += 0.02f * std::sin(0.013f * static_cast<float>(i));
        const KeVector4 fwd(std::sin(heading), 0, std::cos(heading), 0);
        const KeVector4 left = KeVector4(0, 1, 0, 0).Cross3(fwd);
        KeAICreateTrackRacingLine::sSegment s;
        s.m_vLeft = p + left * 4.0f;
        s.m_vRight = p - left * 4.0f;
        s.m_vBandLeft = s.m_vLeft;
        s.m_vBandRight = s.m_vRight;
        s.m_vRacing = p;
        line.m_segments.Add(s);
        line.m_fTrackLength += 2.0f;
        p += fwd * 2.0f;
    }
}
} // namespace

// The optimisation of a whole 5 km stage.
static void BM_KeAICreateTrackRacingLine_Calculate5km(benchmark::State& state)
{
    for (auto _ : state)
    {
        state.PauseTiming();
        KeAICreateTrackRacingLine line;
        FillStage(line);
        state.ResumeTiming();
        line.Calculate(1.0f, 1.0f, 40.0f);
        benchmark::DoNotOptimize(line.m_segments[100].m_vRacing);
    }
}
BENCHMARK(BM_KeAICreateTrackRacingLine_Calculate5km)->Unit(benchmark::kMillisecond);

// Baseline: the same number of three-point curvature evaluations (sweeps x points) done
// straight over the array, without any lane adjustment.
static void BM_Baseline_CurvatureSweeps5km(benchmark::State& state)
{
    KeAICreateTrackRacingLine line;
    FillStage(line);
    const int n = static_cast<int>(line.m_segments.GetCount());
    // Sweeps x points per pass for steps 10/5/2/1: 300*250 + 200*500 + 100*1250 + 100*2500.
    const long evaluations = 300L * 250 + 200L * 500 + 100L * 1250 + 100L * 2500;
    for (auto _ : state)
    {
        float sum = 0.0f;
        for (long k = 0; k < evaluations; ++k)
        {
            const int i = static_cast<int>(k % n);
            sum += KeAICreateTrackRacingLine::GetInverseRadius(line.m_segments[(i + n - 1) % n].m_vRacing,
                                                                line.m_segments[i].m_vRacing,
                                                                line.m_segments[(i + 1) % n].m_vRacing);
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_Baseline_CurvatureSweeps5km)->Unit(benchmark::kMillisecond);
