/*
 * Times finding the overlapping pairs among 1,000 moving boxes, by incremental sweep and prune and
 * by testing all pairs. Both benchmarks start from the same seeded scene and move it one step per
 * iteration inside the timed loop, so the cost of the motion is in both results. The sweep and
 * prune keeps its pairs from step to step and is told of each moved box through its handle, while
 * the baseline rebuilds its list from nothing.
 */
#include "engine/collision/KeCollisionSweepAndPrune.h"

#include <cmath>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/collision/KeCollisionSapObject.h"
#include "engine/core/KeCoreRandom.h"

namespace
{
constexpr uint32_t k_boxCount = 1000;

// 1,000 boxes (0.5 to 1.5 m half sizes) in a 100 m cube, each moving on its
// own steady velocity (up to 10 m/s) and bouncing off the cube's walls, one
// 1/60 s step per benchmark iteration.
struct MovingBoxes
{
    std::vector<KeAABB_CE> boxes;
    std::vector<KeVector4> velocities;
    // Sized in full at construction, so the addresses given to AddObject stay valid.
    std::vector<KeCollisionSapObject> owners = std::vector<KeCollisionSapObject>(k_boxCount);

    MovingBoxes()
    {
        KeCoreRandom random;
        random.init_genrand(77);
        for (uint32_t i = 0; i < k_boxCount; ++i)
        {
            const float h = random.genrand_range(0.5f, 1.5f);
            boxes.push_back({KeVector4(random.genrand_range(0, 100), random.genrand_range(0, 100),
                                       random.genrand_range(0, 100), 0),
                             KeVector4(h, h, h, 0)});
            velocities.push_back(KeVector4(random.genrand_range(-10, 10), random.genrand_range(-10, 10),
                                           random.genrand_range(-10, 10), 0));
        }
    }
    void Step()
    {
        const float dt = 1.0f / 60.0f;
        for (uint32_t i = 0; i < k_boxCount; ++i)
        {
            KeVector4& c = boxes[i].centre;
            // Moves first and turns round afterwards, so a centre can stand outside the cube for a
            // step, by at most 10 / 60 = 0.17 m per axis, before the reversed velocity brings it
            // back.
            c += velocities[i] * dt;
            for (int a = 0; a < 3; ++a)
                if (c[a] < 0.0f || c[a] > 100.0f) velocities[i][a] = -velocities[i][a];
        }
    }
};

void SetBoxCounters(benchmark::State& state)
{
    state.SetItemsProcessed((int64_t)state.iterations() * k_boxCount);
    state.counters["time_per_box"] =
        benchmark::Counter((double)k_boxCount, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
}

static void BM_KeCollisionSweepAndPrune_Update1000MovingBoxes(benchmark::State& state)
{
    MovingBoxes scene;
    KeCollisionSweepAndPrune sap(nullptr, k_boxCount);
    std::vector<uint32_t> handles;
    // Handles are stored in box order, so handles[i] belongs to boxes[i] in the update loop.
    for (uint32_t i = 0; i < k_boxCount; ++i) handles.push_back(sap.AddObject(&scene.boxes[i], &scene.owners[i]));
    for (auto _ : state)
    {
        scene.Step();
        for (uint32_t i = 0; i < k_boxCount; ++i) sap.UpdateObject(scene.boxes[i], handles[i]);
        benchmark::DoNotOptimize(sap.GetPairManager().GetPairCount());
    }
    // Counts the pairs after the last step, so the figure depends on how many iterations were run.
    state.counters["pairs"] = (double)sap.GetPairManager().GetPairCount();
    SetBoxCounters(state);
}
BENCHMARK(BM_KeCollisionSweepAndPrune_Update1000MovingBoxes)->Unit(benchmark::kMicrosecond);

// Baseline: the same scene, finding every overlapping pair by testing all pairs.
static void BM_BruteForce_Update1000MovingBoxes(benchmark::State& state)
{
    MovingBoxes scene;
    std::vector<std::pair<uint32_t, uint32_t>> pairs;
    for (auto _ : state)
    {
        scene.Step();
        // Clearing keeps the capacity, so the list soon stops allocating.
        pairs.clear();
        for (uint32_t i = 0; i < k_boxCount; ++i)
        {
            const KeAABB_MinMax a = scene.boxes[i].ToMinMax();
            // Starting at i + 1 meets each pair once and never a box with itself: 1000 * 999 / 2 =
            // 499,500 tests per step.
            for (uint32_t j = i + 1; j < k_boxCount; ++j)
                if (a.Overlaps(scene.boxes[j].ToMinMax())) pairs.push_back({i, j});
        }
        benchmark::DoNotOptimize(pairs.data());
    }
    state.counters["pairs"] = (double)pairs.size();
    SetBoxCounters(state);
}
BENCHMARK(BM_BruteForce_Update1000MovingBoxes)->Unit(benchmark::kMicrosecond);
