// One running frame of each challenge against a time trial's frame of the
// same cars on the vehicles' fixed stage (seed 3, 1.5 km): the physics step of
// the cars alone (the time trial adds no rule of its own) and the same step
// followed by the mode's rules. The stars, bottles and poles stand on the
// placement tests' 2 km road, laid as their modes lay them; their frames
// animate them (stars, bottles), judge the player at them (poles, gates,
// road-work sections) or run the cones' light chain (road works). The overtake's five AI cars
// are in both, so the pair measures what the mode adds, not its cars. The air
// strike fires at once every second (Instant Missiles), so its missiles are
// mostly in the air. The modes change what the cars do (the overtake's cars
// stand until the player nears, explosions kick the player's car), so each
// pair compares whole frames as a race would run them rather than the rules'
// own cost alone. The goal is each mode's frame at most 1.2 times its time
// trial's.
#include "engine/physics/KePhysicsWorld.h"
#include "game/modes/StateModeAirStrike.h"
#include "game/modes/StateModeCollectCoins.h"
#include "game/modes/StateModeOvertake.h"
#include "game/modes/StateModeRoadWorks.h"
#include "game/modes/StateModeSkillGates.h"
#include "game/modes/StateModeSlalom.h"
#include "game/modes/StateModeTurbo.h"
#include "game/vehicle/Vehicle.h"
#include "game/vehicle/VehicleController.h"
#include "game/vehicle/VehicleTestStage.h"
#include "tests/game/modes/ChallengeTestStage.h"
#include "tests/game/modes/RoadWorksTestEntities.h"
#include "tests/game/vehicle/VehicleTestCar.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{
// The mode as a running race has it (load phase 5).
class RunningAirStrike : public StateModeAirStrike
{
public:
    RunningAirStrike() { m_uLoadPhase = PHASE_RUNNING; }
};

class RunningOvertake : public StateModeOvertake
{
public:
    RunningOvertake() { m_uLoadPhase = PHASE_RUNNING; }
};

// The stage and its cars, the first the player's, every car driven by the AI.
class Scene
{
public:
    explicit Scene(unsigned int carCount)
    {
        m_stage.Create(VehicleTestStage::FixedStage(3, 1500.0f, 60.0f));
        for (unsigned int i = 0; i < carCount; ++i)
        {
            auto car = std::make_unique<Vehicle>();
            car->Create(m_record, m_stage.GetWorld(), Start(i));
            car->SetTrack(&m_stage.GetSpline());
            car->GetController().SetType(VehicleController::TYPE_AI);
            car->GetStats().m_bStatsActive = 1;
            m_raw.push_back(car.get());
            m_cars.push_back(std::move(car));
        }
    }
    // One physics step of every car; the cars go back to the start before
    // the stage ends, so every step drives. 1 when they went back.
    unsigned int Step()
    {
        unsigned int wrapped = 0;
        if (m_raw[0]->GetStats().m_fDistanceAlongTrack > 1300.0f)
        {
            wrapped = 1;
            for (unsigned int i = 0; i < m_raw.size(); ++i)
            {
                m_raw[i]->ResetAtTransform(Start(i), 40.0f, 0.0f, 1);
                m_raw[i]->GetStats().m_bStatsActive = 1;
            }
        }
        m_stage.Step(m_raw.data(), unsigned(m_raw.size()));
        return wrapped;
    }
    Vehicle& Player() { return *m_raw[0]; }
    Vehicle& Car(unsigned int i) { return *m_raw[i]; }
    VehicleTestStage& Stage() { return m_stage; }

private:
    KeMatrix4 Start(unsigned int i) const { return m_stage.GetTransformAtDistance(80.0f + 15.0f * float(i), 1.0f, 0.0f); }

    VehicleTestStage m_stage;
    VehicleDatabase::Car m_record = VehicleTest::MakeCar();
    std::vector<std::unique_ptr<Vehicle> > m_cars;
    std::vector<Vehicle*> m_raw;
};

// The benchmark's frames: the cars' step, then rules(wrapped) with wrapped 1
// when the cars went back to the start this frame.
template <typename Rules>
void RunFrames(benchmark::State& state, Scene& scene, Rules rules)
{
    for (auto _ : state)
        rules(scene.Step());
    state.SetItemsProcessed(state.iterations());
}

void BM_TimeTrialFrame_OneCar(benchmark::State& state)
{
    Scene scene(1);
    RunFrames(state, scene, [](unsigned int) {});
}
BENCHMARK(BM_TimeTrialFrame_OneCar);

void BM_AirStrikeFrame(benchmark::State& state)
{
    Scene scene(1);
    StateModeAirStrike::Tuning& t = StateModeAirStrike::GetTuning();
    const bool instant = t.m_instant.m_value;
    t.m_instant.m_value = true;
    RunningAirStrike mode;
    mode.InitMissiles(&scene.Stage().GetWorld().GetCollisionWorld(), nullptr, nullptr);
    mode.SetFinishDistance(1e9f);
    mode.SetPlayer(&scene.Player());
    mode.GetStageRandom(0).init_genrand(12345);
    mode.RestartMissiles();
    RunFrames(state, scene, [&](unsigned int) {
        mode.OnPostIntegrate(VehicleTestStage::k_STEP);
        mode.UpdateTargetReticule(0);
    });
    benchmark::DoNotOptimize(mode.GetLaunchCount());
    t.m_instant.m_value = instant;
}
BENCHMARK(BM_AirStrikeFrame);

void BM_TimeTrialFrame_SixCars(benchmark::State& state)
{
    Scene scene(6);
    RunFrames(state, scene, [](unsigned int) {});
}
BENCHMARK(BM_TimeTrialFrame_SixCars);

void BM_OvertakeFrame(benchmark::State& state)
{
    Scene scene(6);
    RunningOvertake mode;
    for (unsigned int i = 1; i < 6; ++i)
        mode.AddAiCar(&scene.Car(i));
    mode.SetSpline(&scene.Stage().GetSpline());
    mode.GetStageRandom(0).init_genrand(12345);
    mode.SetInitialOvertakeVehiclePositions(60.0f, 1560.0f);
    mode.ResetAiCars();
    RunFrames(state, scene, [&](unsigned int wrapped) {
        if (wrapped)
            mode.ResetAiCars();
        mode.UpdateCars(scene.Player());
    });
    benchmark::DoNotOptimize(mode.GetOvertakenCount());
}
BENCHMARK(BM_OvertakeFrame);

void BM_StarsFrame(benchmark::State& state)
{
    Scene scene(1);
    ChallengeTest::Stage objects(2000.0f);
    StateModeCollectCoins::Assets assets;
    assets.m_pStar = objects.Resources().AddEntity("star", KeVector4(-0.4f, 0, -0.1f, 0), KeVector4(0.4f, 0.8f, 0.1f, 0));
    KeCoreRandom random;
    random.init_genrand(12345);
    StateModeCollectCoins mode;
    mode.PlaceStars(objects.Get(), random, assets);
    RunFrames(state, scene, [&](unsigned int) { mode.UpdateStars(VehicleTestStage::k_STEP, 1); });
    benchmark::DoNotOptimize(mode.GetCoins().GetCount());
}
BENCHMARK(BM_StarsFrame);

void BM_TurboFrame(benchmark::State& state)
{
    Scene scene(1);
    ChallengeTest::Stage objects(2000.0f);
    StateModeTurbo::Assets assets;
    assets.m_pBottle = objects.Resources().AddEntity("bottle", KeVector4(-0.2f, 0, -0.2f, 0), KeVector4(0.2f, 1, 0.2f, 0));
    StateModeTurbo mode;
    mode.PlaceBottles(objects.Get(), assets);
    RunFrames(state, scene, [&](unsigned int) { mode.UpdateBottles(VehicleTestStage::k_STEP); });
    benchmark::DoNotOptimize(mode.GetBottles().GetCount());
}
BENCHMARK(BM_TurboFrame);

void BM_SlalomFrame(benchmark::State& state)
{
    Scene scene(1);
    ChallengeTest::Stage objects(2000.0f);
    KeCoreRandom random;
    random.init_genrand(12345);
    StateModeSlalom mode;
    mode.SetPoleDefinition(objects.Resources().AddEntity("pole", KeVector4(-0.1f, 0, -0.1f, 0), KeVector4(0.1f, 2, 0.1f, 0)));
    mode.PlacePoles(objects.Get(), random);
    RunFrames(state, scene, [&](unsigned int wrapped) {
        if (wrapped)
            mode.ResetJudging();
        mode.JudgeNextPole(&scene.Player());
    });
    benchmark::DoNotOptimize(mode.GetPassCount());
}
BENCHMARK(BM_SlalomFrame);

void BM_SkillGatesFrame(benchmark::State& state)
{
    Scene scene(1);
    ChallengeTest::Stage objects(2000.0f);
    StateModeSkillGates::Assets assets;
    assets.m_pPole =
        objects.Resources().AddEntity("gatepole", KeVector4(-0.06f, 0, -0.06f, 0), KeVector4(0.06f, 1.8f, 0.06f, 0));
    assets.m_pTopBar =
        objects.Resources().AddEntity("gatebar", KeVector4(-2, -0.05f, -0.05f, 0), KeVector4(2, 0.05f, 0.05f, 0));
    KeCoreRandom random;
    random.init_genrand(12345);
    StateModeSkillGates mode;
    mode.PlaceGates(objects.Get(), random, assets);
    RunFrames(state, scene, [&](unsigned int wrapped) {
        if (wrapped)
            mode.RestartGates(0);
        mode.JudgeNextGate(&scene.Player());
    });
    benchmark::DoNotOptimize(mode.GetPassedCount());
}
BENCHMARK(BM_SkillGatesFrame);

void BM_RoadWorksFrame(benchmark::State& state)
{
    Scene scene(1);
    ChallengeTest::Stage objects(2000.0f);
    TSOTest::Resources& r = objects.Resources();
    KeSceneNodeDefEntity* definitions[StateModeRoadWorks::ENTITY_COUNT];
    AddRoadWorksTestEntities(r, definitions);
    KeCoreRandom random, second;
    random.init_genrand(12345);
    second.init_genrand(12346);
    StateModeRoadWorks mode;
    mode.SetDescriptions(definitions, objects.Get());
    mode.LayOut(objects.Get(), random, second, nullptr, 0);
    RunFrames(state, scene, [&](unsigned int wrapped) {
        if (wrapped)
            mode.RestartRun();
        mode.JudgeSections(&scene.Player());
        mode.UpdateLights(VehicleTestStage::k_STEP);
    });
    benchmark::DoNotOptimize(mode.GetInstances().GetCount());
}
BENCHMARK(BM_RoadWorksFrame);
}  // namespace
