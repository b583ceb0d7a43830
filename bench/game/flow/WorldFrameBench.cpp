// Cost of the race's own frame over its cars: six AI cars on the tests'
// short generated stage (WorldTestStage, seed 3), released from the grid and
// run for two seconds, then timed over 300 frames of 1/60 s; reports
// microseconds per frame of the game thread.
//
// Measured: World::Update (race order, engine volumes, HUD, dust alphas),
// the physics manager's step with the world as its listener (the cars'
// controllers, trackers, services and looks) and RaceManager::Update.
// Baseline in the same binary: the same world and cars, each frame only the
// physics manager's step, so the difference is what the world's frame and
// the pacing add. No view is made: the drawn frame is RaceFrameBench's.
// Goal: at most 2 times the baseline.

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "engine/particle/KeParticleManager.h"
#include "engine/physics/KePhysicsManager.h"
#include "game/flow/RaceManager.h"
#include "game/flow/StateModeTypes.h"
#include "game/flow/World.h"
#include "game/vehicle/Vehicle.h"
#include "game/vehicle/VehicleController.h"
#include "tests/game/flow/WorldTestFrame.h"

namespace
{
constexpr unsigned int k_CARS = 6;
constexpr int k_FRAMES = 300;
constexpr int k_SETTLE_FRAMES = 120;

// Six cars on the grid of the stage, all driven by the AI and paced as a
// race mode paces them.
class PacedRace
{
public:
    PacedRace() : m_stage(WorldTestStage("Frame stage")), m_car(WorldTestCar())
    {
        KePhysicsManager::Open();
        KeParticleManager::Open();
        const VehicleDatabase::Car* cars[k_CARS];
        for (const VehicleDatabase::Car*& car : cars)
            car = &m_car;
        m_world = std::make_unique<World>();
        m_ok = m_world->Create(&m_stage, cars, k_CARS, StateModeTypes::RACE) && m_world->WaitForLoadBlocking() &&
               m_world->GetCarCount() == k_CARS;
        if (!m_ok)
            return;
        RaceManager::ms_forceAI.m_value = true;
        m_pacing.Seed(1);
        m_pacing.SetWorld(m_world.get());
        m_world->ResetRace();
        m_pacing.OnRestart();
        m_world->OnGameGo();
        m_pacing.OnGameGo();
    }
    ~PacedRace()
    {
        m_pacing.SetWorld(nullptr);
        RaceManager::ms_forceAI.m_value = false;
        m_world.reset();
        KeParticleManager::Close();
        KePhysicsManager::Close();
    }
    bool Ok() const { return m_ok; }
    void FullFrame()
    {
        const float dt = k_WORLD_TEST_FRAME;
        m_world->Update(dt);
        g_pPhysicsManager->Update(dt);
        m_pacing.Update(dt);
    }
    void CarsOnly() { g_pPhysicsManager->Update(k_WORLD_TEST_FRAME); }

private:
    TrackDatabase::Stage m_stage;
    VehicleDatabase::Car m_car;
    std::unique_ptr<World> m_world;
    RaceManager m_pacing;
    bool m_ok = false;
};

template <void (PacedRace::*Frame)()>
void RunFrames(benchmark::State& state)
{
    for (auto _ : state)
    {
        PacedRace race;
        if (!race.Ok())
        {
            state.SkipWithError("could not build the race");
            return;
        }
        for (int i = 0; i < k_SETTLE_FRAMES; ++i)
            (race.*Frame)();
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < k_FRAMES; ++i)
            (race.*Frame)();
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count() / k_FRAMES);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * k_FRAMES);
}

void BM_RaceFrame_SixCarsStepping(benchmark::State& state)
{
    RunFrames<&PacedRace::CarsOnly>(state);
}

void BM_RaceFrame_SixCarsWorldAndPacing(benchmark::State& state)
{
    RunFrames<&PacedRace::FullFrame>(state);
}
}  // namespace

BENCHMARK(BM_RaceFrame_SixCarsStepping)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(3);
BENCHMARK(BM_RaceFrame_SixCarsWorldAndPacing)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(3);
