// The "pile" scene of KePhysicsTestScene at fixed 1/60 s steps: N boxes of
// half extents 0.5 dropped in a 10 by 10 grid of columns onto a static
// 200 m by 200 m triangle-mesh ground of 2 m cells (gravity −9.81 on Y,
// friction 0.85, restitution 0.25), 600 steps. Each run reports the mean and
// median microseconds per step and the bodies asleep at the end.
//
// Baseline in the same binary: the same pile with every box kept awake
// (sleep state 3), so the figures show what the sleep rule saves once the
// pile has settled.

#include <algorithm>
#include <chrono>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/physics/KePhysicsRigidBody.h"
#include "engine/physics/KePhysicsTestScene.h"
#include "engine/physics/KePhysicsWorld.h"

namespace
{
constexpr int k_steps = 600;

void RunPile(benchmark::State& state, bool allowSleep)
{
    const unsigned int boxes = (unsigned int)state.range(0);
    std::vector<double> stepUs(k_steps);
    double meanSum = 0.0, medianSum = 0.0, asleepSum = 0.0;
    int runs = 0;
    for (auto _ : state)
    {
        KePhysicsTestScene scene;
        if (!scene.Create() || !scene.CreatePile(boxes))
        {
            state.SkipWithError("could not build the pile");
            return;
        }
        if (!allowSleep)
            for (unsigned int i = 0; i < scene.GetBodyCount(); ++i)
                if (!scene.GetBody(i)->IsStatic()) scene.GetBody(i)->m_sleepState = KE_PHYSICS_BODY_ALWAYS_AWAKE;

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
        asleepSum += scene.CountAsleep();
        ++runs;
        benchmark::DoNotOptimize(scene.GetWorld().CountAwakeBodies());
    }
    if (runs == 0) return;
    state.counters["mean_us_per_step"] = meanSum / runs;
    state.counters["median_us_per_step"] = medianSum / runs;
    state.counters["asleep_at_end"] = asleepSum / runs;
    state.counters["bodies"] = boxes;
    state.SetItemsProcessed((int64_t)runs * k_steps);
}

void BM_KePhysicsWorld_Pile(benchmark::State& state) { RunPile(state, true); }
void BM_KePhysicsWorld_PileNeverSleeping(benchmark::State& state) { RunPile(state, false); }
}

BENCHMARK(BM_KePhysicsWorld_Pile)->Arg(100)->Arg(500)->Arg(1000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KePhysicsWorld_PileNeverSleeping)
    ->Arg(100)
    ->Arg(500)
    ->Arg(1000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
