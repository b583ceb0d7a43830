// Cost of the game's Vehicle over its physics car. VehicleTestStage's fixed
// stage (seed 3, 800 m) with six cars 12 m apart on the grid, timed over 300
// physics steps of 1/60 s after a second of settling; reports microseconds per
// step.
//
// Baseline in the same binary: the same stage and physics world with six bare
// physics cars (the rally base) on fixed inputs, stepped by the world alone, so
// the difference is what the vehicles add: controllers and the AI driving,
// spline trackers, the race clock and the respot checks. Goal: at most 1.5
// times the baseline.
//
// The AI's eyes: the same six AI cars given a race order (grid order, leader
// first), so each looks at the others every step for a car to pass, cars
// alongside and a car ahead, against the six without one, which follow the
// racing line alone. Goal: at most 1.5 times the cars without eyes.
//
// The grip look-ahead: within the AI's step each car walks the line it aims
// along, 5 m at a time as far as it needs to stop, for bends its grip cannot
// hold. Its cost is measured on the six AI cars' own states, step after step:
// the final adjustment run with the look-ahead and again without it, the
// difference against the whole step of the six (in which it runs once).

#include <chrono>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/core/KeCoreAllocator.h"
#include "engine/core/KeCoreArray.h"
#include "engine/physics/KePhysicsWorld.h"
#include "engine/vehicle/KeCar.h"
#include "engine/vehicle/KeCarPresets.h"
#include "game/vehicle/Vehicle.h"
#include "game/vehicle/VehicleController.h"
#include "game/vehicle/VehicleControllerTypeAI.h"
#include "game/vehicle/VehicleTestStage.h"

namespace
{
constexpr int k_STEPS = 300;
constexpr unsigned int k_CARS = 6;
constexpr float k_START = 100.0f;

VehicleDatabase::Car BenchCar()
{
    VehicleDatabase::Car car;
    car.m_uTopSpeedMph = 110;
    car.m_uGearCount = 5;
    const float curve[10] = {0.0f, 0.7f, 1, 1, 1, 1, 1, 1, 1, 1};
    for (float p : curve)
        car.m_torqueCurve.Add(p);
    for (unsigned int d = 0; d < 4; ++d)
    {
        car.m_fTorque[d] = 240.0f;
        car.m_fMaxRpm[d] = 7000.0f;
        car.m_fDrag[d] = 0.35f;
    }
    VehicleSetup& s = car.m_defaultSetup;
    s.SetParamF32(VehicleSetup::k_MASS, 1050.0f);
    s.SetParamF32(VehicleSetup::k_FINAL_DRIVE, 4.1f);
    s.SetParamF32(VehicleSetup::k_FRONT_SPRING, 30000.0f);
    s.SetParamF32(VehicleSetup::k_REAR_SPRING, 28000.0f);
    s.SetParamF32(VehicleSetup::k_FRONT_DRIVE_RATIO, 1.0f);
    return car;
}

// The fixed stage with six AI cars on its grid, 12 m apart; 0 (the benchmark
// told why) when the stage or a car could not be built.
bool GridSixAI(benchmark::State& state, const VehicleDatabase::Car& record, VehicleTestStage& stage,
               std::vector<std::unique_ptr<Vehicle>>& vehicles, std::vector<Vehicle*>& cars)
{
    if (!stage.Create(VehicleTestStage::FixedStage(3, 800.0f, k_START)))
    {
        state.SkipWithError("could not build the stage");
        return false;
    }
    for (unsigned int i = 0; i < k_CARS; ++i)
    {
        vehicles.emplace_back(new Vehicle());
        Vehicle& v = *vehicles.back();
        if (!v.Create(record, stage.GetWorld(), stage.GetTransformAtDistance(k_START - 12.0f * float(i), 1.0f, 0.0f)))
        {
            state.SkipWithError("could not build a vehicle");
            return false;
        }
        v.SetTrack(&stage.GetSpline());
        v.GetController().SetType(VehicleController::TYPE_AI);
        v.GetStats().m_bStatsActive = 1;
        cars.push_back(&v);
    }
    return true;
}

// Six AI vehicles on the grid; with eyes they see each other through one race order.
void RunSixAI(benchmark::State& state, unsigned int withEyes)
{
    const VehicleDatabase::Car record = BenchCar();
    for (auto _ : state)
    {
        VehicleTestStage stage;
        std::vector<std::unique_ptr<Vehicle>> vehicles;
        std::vector<Vehicle*> cars;
        if (!GridSixAI(state, record, stage, vehicles, cars))
            return;
        KeCoreArray<Vehicle*> order;
        for (Vehicle* car : cars)
            order.Add(car);
        for (Vehicle* car : cars)
            car->SetRaceOrder(withEyes ? &order : nullptr);
        for (int i = 0; i < 60; ++i)
            stage.Step(cars.data(), k_CARS);
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < k_STEPS; ++i)
            stage.Step(cars.data(), k_CARS);
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count() / k_STEPS);
        for (Vehicle* car : cars)
            car->SetRaceOrder(nullptr);
    }
}

void BM_Vehicle_SixAIOnStage(benchmark::State& state)
{
    RunSixAI(state, 0);
}

void BM_Vehicle_SixAIWithEyesOnStage(benchmark::State& state)
{
    RunSixAI(state, 1);
}

// Seconds the six cars' final adjustments take, each run `repeats` times,
// with or without the grip look-ahead, at the cars' present states. The aimed
// point keeps the margin it has within the AI's own update.
double AdjustSeconds(const std::vector<Vehicle*>& cars, unsigned int holdTheGrip, int repeats, float& outSink)
{
    const auto start = std::chrono::steady_clock::now();
    for (Vehicle* car : cars)
    {
        VehicleControllerTypeAI& ai = car->GetController().GetAI();
        ai.m_driveTrack.m_fEdgeMargin = car->GetHalfWidth() + 1.5f;
        ai.m_bHoldTheGrip = holdTheGrip;
        for (int r = 0; r < repeats; ++r)
        {
            float steer = ai.m_driveTrack.m_fSteer, accel = 1.0f, brake = 0.0f;
            ai.GetAdjustFinalSteeringAngleAndAccel(steer, accel, brake);
            outSink += steer + accel + brake;
        }
        ai.m_bHoldTheGrip = 0;
        ai.m_driveTrack.m_fEdgeMargin = 0.0f;
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / repeats;
}

// Reports the six cars' step (the manual time) and, as counters, what the
// look-ahead takes of it: microseconds for the six and its share of the step.
void BM_Vehicle_SixAIGripLookAhead(benchmark::State& state)
{
    const VehicleDatabase::Car record = BenchCar();
    constexpr int k_REPEATS = 8;
    double stepSeconds = 0.0, lookSeconds = 0.0;
    float sink = 0.0f;
    unsigned int braking = 0;
    double speed = 0.0; // mph, the six cars' mean at the end
    for (auto _ : state)
    {
        VehicleTestStage stage;
        std::vector<std::unique_ptr<Vehicle>> vehicles;
        std::vector<Vehicle*> cars;
        if (!GridSixAI(state, record, stage, vehicles, cars))
            return;
        for (int64_t i = 0; i < state.range(0); ++i)
            stage.Step(cars.data(), k_CARS);
        double step = 0.0, look = 0.0;
        for (int i = 0; i < k_STEPS; ++i)
        {
            const auto start = std::chrono::steady_clock::now();
            stage.Step(cars.data(), k_CARS);
            step += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            look += AdjustSeconds(cars, 1, k_REPEATS, sink) - AdjustSeconds(cars, 0, k_REPEATS, sink);
            for (Vehicle* car : cars)
                braking += car->GetController().GetAI().m_driveTrack.m_fBrake > 0.0f ? 1u : 0u;
        }
        for (Vehicle* car : cars)
            speed += car->GetSpeed() * 2.23694 / k_CARS;
        state.SetIterationTime(step / k_STEPS);
        stepSeconds += step / k_STEPS;
        lookSeconds += look / k_STEPS;
    }
    benchmark::DoNotOptimize(sink);
    const double n = double(state.iterations());
    state.counters["lookahead_us"] = 1e6 * lookSeconds / n;
    state.counters["lookahead_share"] = lookSeconds / stepSeconds;
    state.counters["car_steps_braking"] = double(braking) / n;
    state.counters["mph"] = speed / n;
}

void BM_PhysicsCars_SixFixedInputsOnStage(benchmark::State& state)
{
    for (auto _ : state)
    {
        VehicleTestStage stage;
        if (!stage.Create(VehicleTestStage::FixedStage(3, 800.0f, k_START)))
        {
            state.SkipWithError("could not build the stage");
            return;
        }
        std::vector<KeCar*> cars;
        for (unsigned int i = 0; i < k_CARS; ++i)
        {
            KeCar* car = KeCoreAllocator::New<KeCar>();
            KeCarPresets::SetBaseAsRallyCar(car->m_setup);
            if (!car->OnCreate())
            {
                KeCoreAllocator::Delete(car);
                state.SkipWithError("could not build a car");
                return;
            }
            stage.GetWorld().AddDynamicBody(car);
            car->SetWorldTransform(stage.GetTransformAtDistance(k_START - 12.0f * float(i), 1.0f, 0.0f));
            car->ValidatePositionAndReset(2, 5.0f);
            car->GetEngine().StartEngine(1.0f / 60.0f);
            car->m_automaticGears = 1;
            car->m_throttleInput = 0.6f;
            cars.push_back(car);
        }
        for (int i = 0; i < 60; ++i)
            stage.GetWorld().OnUpdate(VehicleTestStage::k_STEP);
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < k_STEPS; ++i)
            stage.GetWorld().OnUpdate(VehicleTestStage::k_STEP);
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count() / k_STEPS);
        for (KeCar* car : cars)
        {
            stage.GetWorld().RemoveBody(car);
            KeCoreAllocator::Delete(car);
        }
    }
}
}  // namespace

BENCHMARK(BM_PhysicsCars_SixFixedInputsOnStage)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(3);
BENCHMARK(BM_Vehicle_SixAIOnStage)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(3);
BENCHMARK(BM_Vehicle_SixAIWithEyesOnStage)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(3);
BENCHMARK(BM_Vehicle_SixAIGripLookAhead)->Arg(60)->Arg(600)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(3);
