// The road-and-terrain sections, the kerbs, the fences and the water of a
// stage, built on the CPU as the track-load thread builds them, against the
// generator alone on the same stage (harbour's first row: tarmac, kerbs
// through its corners, the town fences; water a metre over its lowest ground). The
// collision mesh and AI splines the kerbs stand on are made with the timer
// paused: they belong to the load, not to the scenery.
#include "game/track/LightingDatabase.h"
#include "game/track/StyleDatabase.h"
#include "game/track/Track.h"
#include "game/track/TrackDatabase.h"
#include "game/track/TrackRenderableNode.h"
#include "game/track/TrackRumbleStripNode.h"
#include "game/track/TrackFenceRenderableNode.h"
#include "game/track/TrackWaterNode.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/core/KeNameHash.h"
#include "engine/render/KeRenderTexture.h"
#include "engine/resource/KeFileManager.h"
#include "engine/resource/KeResourceManager.h"
#include "engine/resource/KeSplineManager.h"
#include "game/flow/GameDatabase.h"
#include "game/trackgen/TrackGen.h"

#include "bench/game/track/TrackLoadBenchSetup.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace
{
class SceneryDatabases
{
public:
    SceneryDatabases()
    {
        TrackLoadBench::OpenPacks();
        StyleDatabase::Open();
        LightingDatabase::Open();
        TrackDatabase::Open();
        g_pLightingDatabase->ParseFile("database.excel.lighting.xls");
        g_pTrackDatabase->ParseFile("database.excel.rallys.xls", "database.excel.tracks.xls");
    }
    ~SceneryDatabases()
    {
        TrackDatabase::Close();
        StyleDatabase::Close();
        LightingDatabase::Close();
    }
    const TrackDatabase::Stage* Stage() const
    {
        for (unsigned int r = 0; r < g_pTrackDatabase->GetNumRallies(); ++r)
        {
            const TrackDatabase::Zorav& rally = g_pTrackDatabase->GetRally(r);
            if (std::strcmp(rally.m_shortName.GetText(), "harbour") == 0 && rally.m_stages.GetCount())
                return &rally.m_stages[0];
        }
        return nullptr;
    }
};

const KeStringT<char> k_STAGE_NAME("harbour_1");

void BM_TrackGenerateWithoutScenery(benchmark::State& state)
{
    SceneryDatabases databases;
    const TrackDatabase::Stage* stage = databases.Stage();
    if (!stage)
        return state.SkipWithError("no harbour stage");
    Track track;
    track.Create(stage, 0);
    // Into the track's own generator, as the scenery run below does.
    for (auto _ : state)
        benchmark::DoNotOptimize(track.m_gen.GenerateTrack(k_STAGE_NAME, track));
}
BENCHMARK(BM_TrackGenerateWithoutScenery)->Unit(benchmark::kMillisecond)->UseRealTime();

// The road-and-terrain sections alone, the largest share of the scenery,
// over one generation of the same stage.
void BM_TrackSections_Build(benchmark::State& state)
{
    SceneryDatabases databases;
    const TrackDatabase::Stage* stage = databases.Stage();
    if (!stage)
        return state.SkipWithError("no harbour stage");
    Track track;
    track.Create(stage, 0);
    track.m_gen.GenerateTrack(k_STAGE_NAME, track);
    unsigned int sections = 0;
    for (auto _ : state)
    {
        KeCoreRefPtr<TrackRenderableNode> node(KeCoreAllocator::New<TrackRenderableNode>());
        node->BuildSections(track.m_gen, 0.0f);
        sections = node->GetSectionCount();
    }
    state.counters["sections"] = sections;
}
BENCHMARK(BM_TrackSections_Build)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TrackGenerateWithScenery(benchmark::State& state)
{
    SceneryDatabases databases;
    const TrackDatabase::Stage* stage = databases.Stage();
    if (!stage)
        return state.SkipWithError("no harbour stage");
    Track track;
    track.Create(stage, 0);
    unsigned int largest = 0, sections = 0, kerbs = 0, fenceStrips = 0, waterQuads = 0;
    for (auto _ : state)
    {
        track.m_gen.GenerateTrack(k_STAGE_NAME, track);
        KeCoreRefPtr<TrackRenderableNode> node(KeCoreAllocator::New<TrackRenderableNode>());
        node->BuildSections(track.m_gen, 0.0f);
        state.PauseTiming();
        track.m_collision.Create(track.m_gen, track.m_roadStyle1.m_surface, track.m_roadStyle2.m_surface,
                                 track.m_terrainStyle.m_surface, stage->m_seed);
        track.m_ai.Create(track.m_gen, *stage);
        state.ResumeTiming();
        KeCoreRefPtr<TrackRumbleStripNode> strips(KeCoreAllocator::New<TrackRumbleStripNode>());
        strips->Create(track);
        KeCoreRefPtr<TrackFenceRenderableNode> fences(KeCoreAllocator::New<TrackFenceRenderableNode>());
        fences->Create(track);
        KeCoreRefPtr<TrackWaterNode> water(KeCoreAllocator::New<TrackWaterNode>());
        water->Create(&track.m_gen, track, track.m_gen.m_aabb.min.y + 1.0f);
        sections = node->GetSectionCount();
        kerbs = strips->GetStripCount();
        fenceStrips = fences->GetStripCount();
        waterQuads = water->GetQuadCount();
        for (unsigned int i = 0; i < sections; ++i)
            largest = node->GetSection(i).m_vertices.GetCount() > largest ? node->GetSection(i).m_vertices.GetCount()
                                                                          : largest;
    }
    state.counters["sections"] = sections;
    state.counters["largest_section_vertices"] = largest;
    state.counters["kerbs"] = kerbs;
    state.counters["fence_strips"] = fenceStrips;
    state.counters["water_quads"] = waterQuads;
}
BENCHMARK(BM_TrackGenerateWithScenery)->Unit(benchmark::kMillisecond)->UseRealTime();
}  // namespace
