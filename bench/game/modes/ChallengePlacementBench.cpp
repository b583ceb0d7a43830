// The challenges' placement against the stage's own side objects, on the same
// fixed stage (the tests' straight 2 km road over flat ground): the side
// objects of the gravel road style (its real rule document) populating the
// stage, and each placing mode laying its stars, bottles, poles, gates or
// road works. Each run
// makes a fresh side-object node over the stage (sections and Create) before
// it places, so the two measure the same frame around different placements
// (BM_FreshNode is that frame alone). The goal is each placement at most half
// the stage's own population.
#include "game/modes/StateModeCollectCoins.h"
#include "game/modes/StateModeRoadWorks.h"
#include "game/modes/StateModeSkillGates.h"
#include "game/modes/StateModeSlalom.h"
#include "game/modes/StateModeTurbo.h"
#include "game/track/TSOObject.h"
#include "tests/game/modes/ChallengeTestStage.h"
#include "tests/game/modes/RoadWorksTestEntities.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace
{
ChallengeTest::Stage& FixedStage()
{
    static ChallengeTest::Stage* s_stage = [] {
        auto* stage = new ChallengeTest::Stage(2000.0f);
        std::ifstream in(std::string(KE_TEST_SOURCE_DIR) + "/data/decals/decals.xml");
        std::stringstream text;
        text << in.rdbuf();
        stage->Resources().AddDocument("decals.binary.decals.xml", text.str());
        for (const char* texture : {"decals.texture.dot", "decals.texture.roaddamage", "decals.texture.grassbill",
                                    "decals.texture.bushbill", "decals.texture.blob"})
            stage->Resources().AddTexture(texture, 32, 32);
        for (const char* entity : {"decals.entity.rock", "decals.entity.brick", "decals.entity.log",
                                   "decals.entity.barrier"})
            stage->Resources().AddEntity(entity, KeVector4(-0.5f, 0, -0.5f, 0), KeVector4(0.5f, 1, 0.5f, 0));
        return stage;
    }();
    return *s_stage;
}

// A fresh node over the stage, ready to place into (with the road style's
// rules when decalSet is given).
std::unique_ptr<TrackSideObjectsNode> FreshNode(const char* decalSet)
{
    ChallengeTest::Stage& stage = FixedStage();
    auto node = std::make_unique<TrackSideObjectsNode>(stage.Resources());
    node->CreateAABBSections(KeVector4(-60.0f, -20.0f, -60.0f, 0.0f), KeVector4(60.0f, 20.0f, 2060.0f, 0.0f));
    TrackSideObjectsNode::Setup setup;
    setup.m_seed = 1;
    setup.m_fStartDistance = 0.0f;
    setup.m_fFinishDistance = 2000.0f;
    setup.m_pLines[0] = stage.Get().m_pSpline;
    setup.m_pGroundMesh = stage.Ground();
    if (decalSet)
        setup.m_decalSetNames[0] = decalSet;
    node->Create(setup);
    return node;
}

// The frame both sides share: a fresh node over the stage, nothing placed.
void BM_FreshNode(benchmark::State& state)
{
    for (auto _ : state)
    {
        std::unique_ptr<TrackSideObjectsNode> node = FreshNode(nullptr);
        benchmark::DoNotOptimize(node->GetSectionCount());
    }
}
BENCHMARK(BM_FreshNode)->Unit(benchmark::kMillisecond);

void BM_SideObjects_Populate(benchmark::State& state)
{
    for (auto _ : state)
    {
        std::unique_ptr<TrackSideObjectsNode> node = FreshNode("gravel_decals");
        node->PopulateTrack();
        benchmark::DoNotOptimize(node->GetSectionCount());
    }
}
BENCHMARK(BM_SideObjects_Populate)->Unit(benchmark::kMillisecond);

void BM_Stars_Place(benchmark::State& state)
{
    StateModeCollectCoins::Assets assets;
    assets.m_pStar = FixedStage().Resources().AddEntity("star", KeVector4(-0.4f, 0, -0.1f, 0), KeVector4(0.4f, 0.8f, 0.1f, 0));
    for (auto _ : state)
    {
        std::unique_ptr<TrackSideObjectsNode> node = FreshNode(nullptr);
        ChallengeObjects::Stage stage = FixedStage().Get();
        stage.m_pSideObjects = node.get();
        KeCoreRandom random;
        random.init_genrand(12345);
        StateModeCollectCoins mode;
        mode.PlaceStars(stage, random, assets);
        benchmark::DoNotOptimize(mode.GetCoins().GetCount());
    }
}
BENCHMARK(BM_Stars_Place)->Unit(benchmark::kMillisecond);

void BM_Turbo_Place(benchmark::State& state)
{
    StateModeTurbo::Assets assets;
    assets.m_pBottle = FixedStage().Resources().AddEntity("bottle", KeVector4(-0.2f, 0, -0.2f, 0), KeVector4(0.2f, 1, 0.2f, 0));
    for (auto _ : state)
    {
        std::unique_ptr<TrackSideObjectsNode> node = FreshNode(nullptr);
        ChallengeObjects::Stage stage = FixedStage().Get();
        stage.m_pSideObjects = node.get();
        StateModeTurbo mode;
        mode.PlaceBottles(stage, assets);
        benchmark::DoNotOptimize(mode.GetBottles().GetCount());
    }
}
BENCHMARK(BM_Turbo_Place)->Unit(benchmark::kMillisecond);

void BM_Slalom_Place(benchmark::State& state)
{
    KeSceneNodeDefEntity* pole =
        FixedStage().Resources().AddEntity("pole", KeVector4(-0.1f, 0, -0.1f, 0), KeVector4(0.1f, 2, 0.1f, 0));
    for (auto _ : state)
    {
        std::unique_ptr<TrackSideObjectsNode> node = FreshNode(nullptr);
        ChallengeObjects::Stage stage = FixedStage().Get();
        stage.m_pSideObjects = node.get();
        KeCoreRandom random;
        random.init_genrand(12345);
        StateModeSlalom mode;
        mode.SetPoleDefinition(pole);
        mode.PlacePoles(stage, random);
        benchmark::DoNotOptimize(mode.GetPoles().GetCount());
    }
}
BENCHMARK(BM_Slalom_Place)->Unit(benchmark::kMillisecond);

// The fixed stage over a fresh node (held by outNode) for one placement.
ChallengeObjects::Stage FreshStage(std::unique_ptr<TrackSideObjectsNode>& outNode)
{
    outNode = FreshNode(nullptr);
    ChallengeObjects::Stage stage = FixedStage().Get();
    stage.m_pSideObjects = outNode.get();
    return stage;
}

void BM_SkillGates_Place(benchmark::State& state)
{
    TSOTest::Resources& r = FixedStage().Resources();
    StateModeSkillGates::Assets assets;
    assets.m_pPole = r.AddEntity("gatepole", KeVector4(-0.06f, 0, -0.06f, 0), KeVector4(0.06f, 1.8f, 0.06f, 0));
    assets.m_pTopBar = r.AddEntity("gatebar", KeVector4(-2, -0.05f, -0.05f, 0), KeVector4(2, 0.05f, 0.05f, 0));
    for (auto _ : state)
    {
        std::unique_ptr<TrackSideObjectsNode> node;
        const ChallengeObjects::Stage stage = FreshStage(node);
        KeCoreRandom random;
        random.init_genrand(12345);
        StateModeSkillGates mode;
        mode.PlaceGates(stage, random, assets);
        benchmark::DoNotOptimize(mode.GetGates().GetCount());
    }
}
BENCHMARK(BM_SkillGates_Place)->Unit(benchmark::kMillisecond);

void BM_RoadWorks_Place(benchmark::State& state)
{
    TSOTest::Resources& r = FixedStage().Resources();
    KeSceneNodeDefEntity* definitions[StateModeRoadWorks::ENTITY_COUNT];
    AddRoadWorksTestEntities(r, definitions);
    TSOObject damage;
    damage.m_pDecal = r.AddTexture("damage", 16, 16);
    for (auto _ : state)
    {
        std::unique_ptr<TrackSideObjectsNode> node;
        const ChallengeObjects::Stage stage = FreshStage(node);
        KeCoreRandom random, second;
        random.init_genrand(12345);
        second.init_genrand(12346);
        StateModeRoadWorks mode;
        mode.SetDescriptions(definitions, stage);
        mode.LayOut(stage, random, second, &damage, 0);
        benchmark::DoNotOptimize(mode.GetInstances().GetCount());
    }
}
BENCHMARK(BM_RoadWorks_Place)->Unit(benchmark::kMillisecond);
}  // namespace
