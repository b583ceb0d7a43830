// The side objects of a stage against the generator alone, on the same fixed
// open stage (the training ground's first row with the product's generator
// setup): the generator alone; the generator with the collision and AI
// splines that placement stands on; and that plus the side objects (Create,
// PopulateTrack, FinishCreate). The side objects' own share is the last minus
// the middle; the goal is under half of the generator's time.
#include "game/track/LightingDatabase.h"
#include "game/track/StyleDatabase.h"
#include "game/track/TSOResources.h"
#include "game/track/Track.h"
#include "game/track/TrackDatabase.h"
#include "game/track/TrackSideObjectsNode.h"

#include "engine/core/KeNameHash.h"
#include "engine/core/linux/KeCoreThread_Platform.h"
#include "engine/render/KeRenderTexture.h"
#include "engine/resource/KeFileManager.h"
#include "engine/resource/KeResourceManager.h"
#include "engine/resource/KeSplineManager.h"
#include "game/flow/GameDatabase.h"
#include "game/trackgen/TrackGen.h"

#include "bench/game/track/TrackLoadBenchSetup.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

namespace
{
// The base packs, once for the program unless another benchmark loaded them.
void EnsurePacks()
{
    TrackLoadBench::OpenPacks();
}

// The databases and a created track (whose packs, the side objects' among
// them, are loaded) for one benchmark.
class Scene
{
public:
    Scene()
    {
        EnsurePacks();
        StyleDatabase::Open();
        LightingDatabase::Open();
        TrackDatabase::Open();
        g_pLightingDatabase->ParseFile("database.excel.lighting.xls");
        g_pTrackDatabase->ParseFile("database.excel.rallys.xls", "database.excel.tracks.xls");
        for (unsigned int r = 0; r < g_pTrackDatabase->GetNumRallies() && !m_pStage; ++r)
        {
            const TrackDatabase::Zorav& rally = g_pTrackDatabase->GetRally(r);
            if (std::strcmp(rally.m_shortName.GetText(), "training") == 0 && rally.m_stages.GetCount())
                m_pStage = &rally.m_stages[0];
        }
        if (m_pStage)
        {
            m_track.Create(m_pStage, 0);
            while (m_track.GetIsLoadingFiles())
                g_pKeResourceManager->Update();
        }
    }
    ~Scene()
    {
        m_track.Destroy();
        TrackDatabase::Close();
        StyleDatabase::Close();
        LightingDatabase::Close();
    }
    // Generates a new stage; with world, also the track's collision and
    // splines from it, as the load thread does.
    void Generate(unsigned int world)
    {
        m_gen = std::make_unique<TrackGen>();
        m_gen->GenerateTrack(KeStringT<char>("training_1"), m_track);
        if (!world)
            return;
        m_track.m_collision.Create(*m_gen, m_track.m_roadStyle1.m_surface, m_track.m_roadStyle2.m_surface,
                                   m_track.m_terrainStyle.m_surface, m_pStage->m_seed);
        m_track.m_ai.Create(*m_gen, *m_pStage);
        const KeAITrackSplineResource* spline = m_track.m_ai.m_spline.Get();
        m_track.m_fStartDistance = m_pStage->GetLengthPreStart();
        m_track.m_fFinishDistance = spline ? spline->GetTotalLength() - m_pStage->GetLengthPostFinish() : 0.0f;
        for (unsigned int i = 0; i < 3; ++i)
            m_track.m_fSplitDistances[i] = m_pStage->m_fSplitDistances[i];
    }
    const TrackDatabase::Stage* m_pStage = nullptr;
    Track m_track;
    std::unique_ptr<TrackGen> m_gen;
};

void BM_TrackGenerate(benchmark::State& state)
{
    Scene scene;
    if (!scene.m_pStage)
        return state.SkipWithError("no training stage");
    for (auto _ : state)
    {
        scene.Generate(0);
        benchmark::DoNotOptimize(scene.m_gen->m_meshLods.GetCount());
    }
}
BENCHMARK(BM_TrackGenerate)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TrackGenerateWorld(benchmark::State& state)
{
    Scene scene;
    if (!scene.m_pStage)
        return state.SkipWithError("no training stage");
    for (auto _ : state)
    {
        scene.Generate(1);
        benchmark::DoNotOptimize(scene.m_track.m_ai.m_spline.Get());
    }
}
BENCHMARK(BM_TrackGenerateWorld)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TrackGeneratePopulate(benchmark::State& state)
{
    Scene scene;
    if (!scene.m_pStage)
        return state.SkipWithError("no training stage");
    static const TSOResources s_resources;
    unsigned int placed = 0;
    for (auto _ : state)
    {
        scene.Generate(1);
        TrackSideObjectsNode node(s_resources);
        TrackSideObjectsNode::Setup setup;
        TrackSideObjectsNode::MakeSetup(scene.m_track, scene.m_track.m_collision, setup);
        node.CreateAABBSections(*scene.m_gen);
        node.Create(setup);
        node.PopulateTrack();
        node.FinishCreate();
        placed = node.GetBillboards().GetCount();
        benchmark::DoNotOptimize(node.GetDigest());
    }
    state.counters["billboards"] = double(placed);
}
BENCHMARK(BM_TrackGeneratePopulate)->Unit(benchmark::kMillisecond)->UseRealTime();
}  // namespace
