// A whole stage load on the track-load thread (from Create to load stage 10,
// no render manager: every render task runs inline) against the generator
// alone on the same stage, and the stage card's thread work against the
// whole load. The stage is the training ground's first row with the
// product's generator setup.
#include "bench/game/track/TrackLoadBenchSetup.h"
#include "game/track/InternalTrackGenNode.h"
#include "game/track/LightingDatabase.h"
#include "game/track/StyleDatabase.h"
#include "game/track/Track.h"
#include "game/track/TrackCollision.h"
#include "game/track/TrackDatabase.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/core/KeNameHash.h"
#include "engine/core/linux/KeCoreThread_Platform.h"
#include "engine/render/KeRenderTexture.h"
#include "engine/resource/KeFileManager.h"
#include "engine/resource/KeResourceManager.h"
#include "engine/resource/KeSplineManager.h"
#include "game/flow/GameDatabase.h"
#include "game/trackgen/TrackGen.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>

namespace
{
// The base packs, loaded once for the whole program unless another
// benchmark of this binary has loaded them already.
void EnsureLoadPacks()
{
    static bool s_loaded = false;
    if (s_loaded)
        return;
    s_loaded = true;
    TrackLoadBench::OpenPacks();
}

class OpenDatabases : public TrackLoadBench::Databases
{
public:
    OpenDatabases() : Databases((EnsureLoadPacks(), 0)) {}
};

// Wall time from each load stage to the next, summed over the runs, so a
// load that trails the generator shows where: the generator, the meshes and
// collision built side by side, or the scenery and side objects after them.
struct StageClock
{
    std::chrono::steady_clock::time_point m_last;
    unsigned int m_uStage = Track::LOAD_DONE;
    double m_seconds[Track::LOAD_DONE + 1] = {};

    static void Enter(void* user, unsigned int stage)
    {
        StageClock& clock = *static_cast<StageClock*>(user);
        const auto now = std::chrono::steady_clock::now();
        if (clock.m_uStage < Track::LOAD_DONE)
            clock.m_seconds[clock.m_uStage] += std::chrono::duration<double>(now - clock.m_last).count();
        clock.m_uStage = stage;
        clock.m_last = now;
    }
    void Report(benchmark::State& state) const
    {
        const double runs = state.iterations() ? double(state.iterations()) : 1.0;
        const double meshes = m_seconds[Track::LOAD_MESHES] + m_seconds[Track::LOAD_COLLISION];
        const double after = m_seconds[Track::LOAD_AI] + m_seconds[Track::LOAD_RUMBLE_AND_FENCES] +
                             m_seconds[Track::LOAD_WATER] + m_seconds[Track::LOAD_SIDE_OBJECTS] +
                             m_seconds[Track::LOAD_POPULATE_AND_SKY];
        state.counters["generate_ms"] = 1e3 * m_seconds[Track::LOAD_GENERATING] / runs;
        state.counters["meshes_collision_ms"] = 1e3 * meshes / runs;
        state.counters["scenery_objects_ms"] = 1e3 * after / runs;
    }
};

void BM_TrackLoad_WholeStage(benchmark::State& state)
{
    OpenDatabases databases;
    const TrackDatabase::Stage* stage = databases.Stage();
    if (!stage)
        return state.SkipWithError("no training stage");
    StageClock clock;
    for (auto _ : state)
        benchmark::DoNotOptimize(TrackLoadBench::LoadWholeStage(*stage, &StageClock::Enter, &clock));
    clock.Report(state);
}
// The CPU column counts every thread of the process, the load thread and its
// helper included: on a shared machine it moves less than the wall time.
BENCHMARK(BM_TrackLoad_WholeStage)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_TrackGen_GenerateTrack_Baseline(benchmark::State& state)
{
    OpenDatabases databases;
    const TrackDatabase::Stage* stage = databases.Stage();
    if (!stage)
        return state.SkipWithError("no training stage");
    Track track;
    track.Create(stage, 0);
    const KeStringT<char> name("training_1");
    for (auto _ : state)
    {
        TrackGen gen;
        benchmark::DoNotOptimize(gen.GenerateTrack(name, track));
    }
}
BENCHMARK(BM_TrackGen_GenerateTrack_Baseline)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// The load thread's collision build alone, over the generator output of one
// whole load: the share of the load beside the generator that the baseline
// above puts in proportion.
void BM_TrackCollision_Create(benchmark::State& state)
{
    OpenDatabases databases;
    const TrackDatabase::Stage* stage = databases.Stage();
    if (!stage)
        return state.SkipWithError("no training stage");
    Track track;
    track.Create(stage, 0);
    track.StartLoading(nullptr);
    while (track.GetLoadStage() != Track::LOAD_DONE)
        KeCoreThread_Platform::SleepSlot(1);
    for (auto _ : state)
    {
        TrackCollision collision;
        benchmark::DoNotOptimize(collision.Create(track.m_gen, track.m_roadStyle1.m_surface,
                                                  track.m_roadStyle2.m_surface, track.m_terrainStyle.m_surface,
                                                  stage->m_seed));
    }
    track.Destroy();
}
BENCHMARK(BM_TrackCollision_Create)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StageCard_ThreadWork(benchmark::State& state)
{
    OpenDatabases databases;
    const TrackDatabase::Stage* stage = databases.Stage();
    if (!stage)
        return state.SkipWithError("no training stage");
    for (auto _ : state)
    {
        KeCoreRefPtr<InternalTrackGenNode> node(KeCoreAllocator::New<InternalTrackGenNode>());
        node->GenerateNow(*stage, 0x29);
        benchmark::DoNotOptimize(node->IsGenerated());
    }
}
BENCHMARK(BM_StageCard_ThreadWork)->Unit(benchmark::kMillisecond)->UseRealTime();
}  // namespace
