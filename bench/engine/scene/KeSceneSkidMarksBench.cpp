// Skid marks in steady state: 6 cars x 4 wheels, 150 segments each, fed a pair
// per wheel every frame for long enough that segments age, fade and recycle; one
// update (fading, recycling and the strip copies into the surface buffer)
// against memcpy of the same vertex bytes. Goal: at most 4x the copy.
#include "bench/engine/scene/KeSceneBenchDisplay.h"
#include "engine/core/KeCoreAllocator.h"
#include "engine/render/KeRenderMaterial.h"
#include "engine/scene/KeSceneEffectSkidMarks.h"
#include "engine/scene/KeSceneEffectSkidMarksBuffer.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
constexpr unsigned int k_cars = 6;
constexpr unsigned int k_wheels = 4;
constexpr unsigned int k_segments = 150;
constexpr float k_dt = 1.0f / 60.0f;

// Six cars circling a 30 m ring at different phases, laying marks on one surface.
struct SkidScene
{
    SkidScene()
    {
        KeSceneBenchDisplay::Get();
        material = KeCoreAllocator::New<KeRenderMaterial>(static_cast<KeRenderShader*>(nullptr));
        buffer = KeCoreAllocator::New<KeSceneEffectSkidMarksBuffer>();
        buffers.Insert(1, buffer);
        for (unsigned int c = 0; c < k_cars; ++c)
        {
            cars.push_back(std::make_unique<KeSceneEffectSkidMarks>());
            cars.back()->Create(k_wheels, &buffers, k_segments);
        }
        buffer->Create(nullptr, material.Get(), k_cars * cars[0]->GetTotalVerts(), k_cars * cars[0]->GetTotalIndices(), 0);
        g_pRenderManager->Synchronise();
        // Enough frames for every pool to turn over twice.
        for (unsigned int f = 0; f < 3000; ++f)
            Frame();
    }
    ~SkidScene()
    {
        cars.clear();
        KeSceneEffectSkidMarksBuffer::DestroyAfterQueuedTasks(buffer);
        g_pRenderManager->Flush();
    }
    // The hand-shake and one pair per wheel.
    void Feed()
    {
        g_pRenderManager->Synchronise();
        ++frame;
        for (unsigned int c = 0; c < k_cars; ++c)
        {
            const float angle = float(frame) * 0.01f + float(c);
            const KeVector4 side(std::cos(angle), 0.0f, std::sin(angle), 0.0f);
            for (unsigned int w = 0; w < k_wheels; ++w)
            {
                const float r = 30.0f + float(w & 1u) * 1.6f + float(c) * 4.0f;
                cars[c]->UpdateWheel(int(w), 0.8f, 1, 0.25f, {side.x * r, 0.0f, side.z * r, 1.0f}, side, {0, 1, 0, 0});
            }
        }
    }
    void Update()
    {
        for (auto& car : cars)
            car->Update(k_dt);
    }
    void Frame()
    {
        Feed();
        Update();
    }
    KeCoreRefPtr<KeRenderMaterial> material;
    KeSceneEffectSkidMarksBuffer* buffer = nullptr;
    KeCoreMap<unsigned int, KeSceneEffectSkidMarksBuffer*> buffers;
    std::vector<std::unique_ptr<KeSceneEffectSkidMarks>> cars;
    unsigned int frame = 0;
};

SkidScene& Scene()
{
    static SkidScene s_scene;
    return s_scene;
}

void BM_KeSceneEffectSkidMarks_Update(benchmark::State& state)
{
    SkidScene& scene = Scene();
    uint64_t bytes = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        scene.Feed();
        state.ResumeTiming();
        scene.Update();
        bytes += uint64_t(scene.buffer->GetVertexCount(scene.buffer->GetFillingPair())) *
                 KeSceneEffectSkidMarksBuffer::k_vertexSize;
    }
    state.SetBytesProcessed(int64_t(bytes));
}
BENCHMARK(BM_KeSceneEffectSkidMarks_Update);

void BM_Memcpy_SkidMarkVertices(benchmark::State& state)
{
    SkidScene& scene = Scene();
    scene.Frame();
    const size_t bytes =
        size_t(scene.buffer->GetVertexCount(scene.buffer->GetFillingPair())) * KeSceneEffectSkidMarksBuffer::k_vertexSize;
    std::vector<uint8_t> from(bytes, 1);
    std::vector<uint8_t> to(bytes, 0);
    for (auto _ : state)
    {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(BM_Memcpy_SkidMarkVertices);
} // namespace
