// Cost of cars in the physics step. KeCarTestScene's flat triangle-mesh ground
// (4 km square, 20 m cells) with N rally-preset cars (5 sub-steps per 1/60 s
// step, the game's count) driving side by side on part throttle, 10 m apart.
// Each run settles the cars, then times 300 steps and reports the mean and
// median microseconds per physics step.
//
// Baseline in the same binary: the same scene and world without cars (the bare
// physics step over the ground), so the difference is what the cars cost.

#include <algorithm>
#include <chrono>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/physics/KePhysicsWorld.h"
#include "engine/vehicle/KeCar.h"
#include "engine/vehicle/KeCarTestScene.h"

namespace
{
constexpr int k_steps = 300;

void RunCars(benchmark::State& state, unsigned int cars)
{
    std::vector<double> stepUs(k_steps);
    double meanSum = 0.0, medianSum = 0.0;
    int runs = 0;
    for (auto _ : state)
    {
        KeCarTestScene scene;
        if (!scene.Create())
        {
            state.SkipWithError("could not build the scene");
            return;
        }
        for (unsigned int i = 0; i < cars; ++i)
        {
            KeCar* car = scene.AddCar(KeCarTestScene::PRESET_RALLY, 10.0f * (float)i - 25.0f, -1500.0f);
            if (!car)
            {
                state.SkipWithError("could not add a car");
                return;
            }
            car->m_automaticGears = 1;
            car->m_throttleInput = 0.6f;
            car->m_steerInput = 0.05f;
        }
        scene.Step(60);
        double total = 0.0;
        for (int step = 0; step < k_steps; ++step)
        {
            const auto start = std::chrono::steady_clock::now();
            scene.GetWorld().OnUpdate(1.0f / 60.0f);
            const auto end = std::chrono::steady_clock::now();
            stepUs[step] = std::chrono::duration<double, std::micro>(end - start).count();
            total += stepUs[step];
        }
        state.SetIterationTime(total * 1e-6);
        std::vector<double> sorted = stepUs;
        std::nth_element(sorted.begin(), sorted.begin() + k_steps / 2, sorted.end());
        meanSum += total / k_steps;
        medianSum += sorted[k_steps / 2];
        ++runs;
    }
    if (runs)
    {
        state.counters["us_per_step"] = meanSum / runs;
        state.counters["median_us"] = medianSum / runs;
    }
}

void BM_KeCar_PhysicsStep(benchmark::State& state)
{
    RunCars(state, (unsigned int)state.range(0));
}

void BM_KePhysicsWorld_StepWithoutCars(benchmark::State& state)
{
    RunCars(state, 0);
}
}

BENCHMARK(BM_KePhysicsWorld_StepWithoutCars)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_KeCar_PhysicsStep)->Arg(1)->Arg(6)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
