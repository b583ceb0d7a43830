// Cost of the player's car services and game parts inside the physics step.
// VehicleTestStage's fixed stage (seed 3, 800 m) with the player's car under
// the AI, timed over 300 physics steps of 1/60 s after a second of settling;
// reports microseconds per step.
//
// Measured: the car with every part and service this car carries in a race
// (weight transfer, turbo with a boost running, velocity hold, slipstream,
// and the vehicle's own service set: damage, collision listener, co-driver
// with the stage's events, ghost recorder and the car audio's frame update)
// besides the timing. Baseline in the same
// binary: the same car and stage with the timing services only (the game
// parts taken out of the car's step). Goal: at most 1.3 times the baseline.

#include <chrono>

#include <benchmark/benchmark.h>

#include "engine/vehicle/KeCar.h"
#include "game/vehicle/ServiceCoDriver.h"
#include "game/vehicle/ServiceRecordGhost.h"
#include "game/vehicle/Vehicle.h"
#include "game/vehicle/VehicleComponentPack.h"
#include "game/vehicle/VehicleController.h"
#include "game/vehicle/VehicleServiceSet.h"
#include "game/vehicle/VehicleTestStage.h"

#include <vector>

namespace
{
constexpr int k_STEPS = 300;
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

void RunPlayerCar(benchmark::State& state, bool everyService)
{
    const VehicleDatabase::Car record = BenchCar();
    for (auto _ : state)
    {
        VehicleTestStage stage;
        Vehicle vehicle;
        if (!stage.Create(VehicleTestStage::FixedStage(3, 800.0f, k_START)) ||
            !vehicle.Create(record, stage.GetWorld(), stage.GetTransformAtDistance(k_START, 1.0f, 0.0f)))
        {
            state.SkipWithError("could not build the stage or the car");
            return;
        }
        KeCar& car = *vehicle.GetCar();
        VehicleComponentPack& parts = *vehicle.GetComponents();
        const KeAITrackSplineResource& spline = stage.GetSpline();
        std::vector<ServiceCoDriver::SplineEvent> events(spline.m_uNumEntries);
        Vehicle* order[1] = {&vehicle};
        if (everyService)
        {
            parts.m_slipstream.SetRaceOrder(order, 1);
            parts.m_weightTransfer.m_setup.m_fSmoothLoadTime = 0.1f;
            parts.m_weightTransfer.m_setup.m_bEqualiseWheelLoads = 1;
            parts.m_weightTransfer.m_setup.m_bRollStabiliser = 1;
            ServiceCoDriver::MakeEventsFromSpline(spline, k_START, k_START + 800.0f, events.data(),
                                                  uint32_t(events.size()));
            ServiceCoDriver::SetupTrackSplineEvents(&spline, events.data(), uint32_t(events.size()),
                                                    ServiceCoDriver::GRAVEL, ServiceCoDriver::GRAVEL);
            if (!vehicle.CreateServices(1))
            {
                state.SkipWithError("could not build the services");
                return;
            }
            VehicleServiceSet& services = *vehicle.GetServices();
            services.CreateAudio("benchcar", nullptr, nullptr);
            services.GetCoDriver()->SeedRandom(3);
            services.GetCoDriver()->SetTrack(&spline, events.data(), uint32_t(events.size()));
            services.Restart();
        }
        else
        {
            car.RemoveComponent(&parts.m_weightTransfer);
            car.RemoveComponent(&parts.m_turbo);
            car.RemoveComponent(&parts.m_velocityHold);
            car.RemoveComponent(&parts.m_slipstream);
        }
        vehicle.SetTrack(&stage.GetSpline());
        vehicle.GetController().SetType(VehicleController::TYPE_AI);
        vehicle.GetStats().m_bStatsActive = 1;
        Vehicle* cars[1] = {&vehicle};
        auto Step = [&]() {
            stage.Step(cars, 1);
            vehicle.UpdateServices(VehicleTestStage::k_STEP);
        };
        for (int i = 0; i < 60; ++i)
            Step();
        if (everyService)
        {
            parts.m_turbo.AddTurbo();
            parts.m_turbo.AddTurbo();
        }
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < k_STEPS; ++i)
            Step();
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count() / k_STEPS);
        if (everyService)
            benchmark::DoNotOptimize(vehicle.GetServices()->GetRecordGhost()->GetFrames().size());
    }
}

void BM_PlayerCar_TimingOnly(benchmark::State& state)
{
    RunPlayerCar(state, false);
}

void BM_PlayerCar_EveryServiceAndPart(benchmark::State& state)
{
    RunPlayerCar(state, true);
}
}  // namespace

BENCHMARK(BM_PlayerCar_TimingOnly)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(5);
BENCHMARK(BM_PlayerCar_EveryServiceAndPart)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(5);
