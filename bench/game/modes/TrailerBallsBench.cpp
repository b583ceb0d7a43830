// The trailer challenge's running frame on the vehicles' fixed stage (seed 3,
// 1.5 km), the AI driving the player's car: one physics step of the car
// towing the full grid of balls the mode lays in its trailer (24 balls of
// 0.15 m), the mode's drag and kicks after the step, its ball contacts heard
// and the ball node updated as the scene would. Two baselines in the same run:
// the time trial's frame of the same car without a trailer (goal: the mode's
// frame at most 1.2 times it) and the car towing the empty trailer (goal: the
// loaded step at most 3 times it). Each goes back to the start before the
// stage ends, the balls laid out again there, so every step drives.
#include "engine/physics/KePhysicsWorld.h"
#include "engine/scene/KeSceneNodeEntity.h"
#include "game/modes/StateModeTrailer.h"
#include "game/vehicle/Vehicle.h"
#include "game/vehicle/VehicleController.h"
#include "game/vehicle/VehicleTestStage.h"
#include "tests/game/modes/TrailerTestBall.h"
#include "tests/game/vehicle/VehicleTestCar.h"

#include <benchmark/benchmark.h>

namespace
{
class RunningTrailer : public StateModeTrailer
{
public:
    RunningTrailer() { m_uLoadPhase = PHASE_RUNNING; }
};

class Towing
{
public:
    Towing(unsigned int trailer, unsigned int balls)
    {
        m_stage.Create(VehicleTestStage::FixedStage(3, 1500.0f, 60.0f));
        // As a race's world lets them: balls at rest sleep after 0.01 s.
        m_stage.GetWorld().m_sleepTime = 0.01f;
        m_car.Create(m_record, m_stage.GetWorld(), Start());
        m_car.CreateServices(1);
        if (trailer)
            m_car.CreateTrailer();
        m_car.SetTrack(&m_stage.GetSpline());
        m_car.GetController().SetType(VehicleController::TYPE_AI);
        m_car.ResetAtTransform(Start(), 40.0f, 0.0f, 1);
        m_car.GetStats().m_bStatsActive = 1;
        m_mode.SetPlayer(&m_car);
        m_mode.CreateBalls(balls ? m_ball.Get() : nullptr);
        if (KeSceneNodeEntity* node = m_mode.GetBallNode())
            node->m_boundsHalfExtents = KeVector4(TrailerTest::k_RADIUS, TrailerTest::k_RADIUS, TrailerTest::k_RADIUS, 0);
        m_mode.AttachBalls(nullptr, &m_stage.GetWorld());
        m_mode.GetStageRandom(0).init_genrand(12345);
        m_stage.GetWorld().m_listeners.Add(&m_mode);
        Restart();
    }
    ~Towing() { m_stage.GetWorld().m_listeners.Remove(&m_mode); }
    void Step()
    {
        if (m_car.GetStats().m_fDistanceAlongTrack > 1300.0f)
        {
            m_car.ResetAtTransform(Start(), 40.0f, 0.0f, 1);
            m_car.GetStats().m_bStatsActive = 1;
            Restart();
        }
        Vehicle* cars[1] = {&m_car};
        m_stage.Step(cars, 1);
        UpdateNode();
    }
    RunningTrailer& Mode() { return m_mode; }

private:
    KeMatrix4 Start() const { return m_stage.GetTransformAtDistance(80.0f, 1.0f, 0.0f); }
    void Restart()
    {
        m_mode.RestartBalls();
        UpdateNode();
    }
    // The scene's update of the ball node, as a race frame runs it.
    void UpdateNode()
    {
        if (KeSceneNodeEntity* node = m_mode.GetBallNode())
        {
            node->OnUpdate();
            node->OnUpdateWorldTransform();
        }
    }

    VehicleTestStage m_stage;
    VehicleDatabase::Car m_record = VehicleTest::MakeCar();
    Vehicle m_car;
    TrailerTest::Ball m_ball;
    RunningTrailer m_mode;
};

void BM_TimeTrialFrame_NoTrailer(benchmark::State& state)
{
    Towing scene(0, 0);
    for (auto _ : state)
        scene.Step();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TimeTrialFrame_NoTrailer);

void BM_TowEmptyTrailerStep(benchmark::State& state)
{
    Towing scene(1, 0);
    for (auto _ : state)
        scene.Step();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TowEmptyTrailerStep);

void BM_TowFullBallGridStep(benchmark::State& state)
{
    Towing scene(1, 1);
    for (auto _ : state)
        scene.Step();
    state.SetItemsProcessed(state.iterations());
    state.counters["balls"] = double(scene.Mode().GetBallCount());
    state.counters["aboard"] = double(scene.Mode().CountInTrailer());
}
BENCHMARK(BM_TowFullBallGridStep);
}  // namespace
