// The entity demonstration's frame at 1280 x 720 (the kescene --scene entities
// frame) with every effect this build draws on, against the same frame with
// every effect off, in one process. Both end by reading one pixel, which waits
// for the frame. Goal: effects on within 3x effects off. Before each frame,
// with the timer stopped, the screen is cleared to a colour the scene does
// not show, so a frame that drew nothing (or only cleared to the window's
// black) fails the benchmark instead of counting as a fast frame.
#include "tools/kescene/KesceneEntitiesDemo.h"

#include "engine/render/KeModelManager.h"
#include "engine/render/KeRenderManager.h"
#include "engine/render/KeRenderTargetClear.h"
#include "engine/render/KeRenderViewport.h"
#include "engine/resource/KeFileManager.h"
#include "engine/resource/KeResourceManager.h"
#include "engine/resource/linux/KeFileManager_Platform.h"
#include "engine/scene/KeSceneManager.h"
#include "tests/engine/render/KeRenderTestSupport.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr unsigned int k_width = 1280;
constexpr unsigned int k_height = 720;
// The pixel read after each frame, in the middle of the yard.
constexpr int k_probeX = 640;
constexpr int k_probeY = 360;
// What the screen shows before each frame: no surface of the scene has it.
constexpr uint8_t k_marker[3] = {255, 0, 255};

// File and resource managers, then the render manager (which installs its
// handlers in the resource manager's database), the model and scene managers,
// the packs and the demo; torn down in reverse when the program ends.
struct Demo
{
    Demo()
    {
        KeFileManager::Open(KeFileManagerParams());
        g_pFileManager->GetPlatform().SetBundlePath(KE_TEST_BUILD_DIR);
        KeResourceManager::Open(KeResourceManagerParams());
        scope = std::make_unique<KeRenderTestManagerScope>(0, 4194304, k_width, k_height);
        if (!scope->ok())
            return;
        KeModelManager::Open();
        KeSceneManager::Open();
        std::string error;
        loaded = KesceneEntitiesDemo::LoadPacks(error) && demo.Create(g_pKeResourceManager->GetDatabase(), error);
    }
    ~Demo()
    {
        demo.Destroy();
        if (scope && scope->ok())
        {
            scope->manager().Flush();
            KeSceneManager::Close();
            KesceneEntitiesDemo::UnloadPacks();
            KeModelManager::Close();
        }
        scope.reset();
        KeResourceManager::Close();
        KeFileManager::Close();
    }

    // Settles the picture with the effects (shaders compile, pooled targets are
    // made), then draws and waits for each frame.
    void Run(benchmark::State& state, uint32_t effects)
    {
        if (!loaded)
        {
            state.SkipWithError("no GL ES device or no built packs");
            return;
        }
        demo.SetEffects(effects);
        for (unsigned int i = 0; i < 4; ++i)
            KesceneEntitiesDemo::RunFrame();
        for (auto _ : state)
        {
            state.PauseTiming();
            const bool marked = ClearToMarker();
            state.ResumeTiming();
            KesceneEntitiesDemo::RunFrame();
            uint8_t pixel[4] = {};
            ReadProbe(pixel);
            benchmark::DoNotOptimize(pixel[0]);
            if (!marked)
            {
                state.SkipWithError("the screen could not be cleared to the marker before a frame");
                break;
            }
            if (IsColour(pixel, k_marker) || IsColour(pixel, k_black))
            {
                state.SkipWithError("a frame drew nothing: the probe shows the marker or the window's clear");
                break;
            }
        }
        state.SetItemsProcessed(int64_t(state.iterations()));
    }

    static constexpr uint8_t k_black[3] = {0, 0, 0};
    static bool IsColour(const uint8_t* pixel, const uint8_t* colour)
    {
        return pixel[0] == colour[0] && pixel[1] == colour[1] && pixel[2] == colour[2];
    }
    void ReadProbe(uint8_t* pixel)
    {
        scope->manager().GetDisplay().RenderThreadReadPixels(scope->manager().GetContext(), k_probeX, k_probeY, 1, 1,
                                                             pixel);
    }
    // A frame of its own that only clears the screen to the marker; true when
    // the probe then shows it (the read waits for the clear, so none of its
    // cost reaches the timed frame).
    bool ClearToMarker()
    {
        KeRenderManager& manager = scope->manager();
        KeRenderContext& context = manager.GetContext();
        manager.StartRender();
        KeRenderViewport viewport;
        viewport.m_width = k_width;
        viewport.m_height = k_height;
        manager.RenderThreadSetViewport(context, viewport);
        KeRenderTargetClear clear;
        clear.m_flags = KeRenderTargetClear::k_colour;
        clear.m_red = k_marker[0] / 255.0f;
        clear.m_green = k_marker[1] / 255.0f;
        clear.m_blue = k_marker[2] / 255.0f;
        clear.m_alpha = 1.0f;
        manager.RenderThreadClearRenderTarget(context, &clear);
        uint8_t pixel[4] = {};
        ReadProbe(pixel);
        manager.EndRender();
        manager.Present();
        manager.Synchronise();
        return IsColour(pixel, k_marker);
    }

    std::unique_ptr<KeRenderTestManagerScope> scope;
    KesceneEntitiesDemo demo;
    unsigned int loaded = 0;
};

Demo& GetDemo()
{
    static std::unique_ptr<Demo> demo(new Demo());
    return *demo;
}

void BM_KesceneEntities_Frame_EffectsOff(benchmark::State& state)
{
    GetDemo().Run(state, 0);
}
BENCHMARK(BM_KesceneEntities_Frame_EffectsOff)->Unit(benchmark::kMillisecond);

void BM_KesceneEntities_Frame_EffectsOn(benchmark::State& state)
{
    GetDemo().Run(state, KesceneEntitiesDemo::k_effectAll);
}
BENCHMARK(BM_KesceneEntities_Frame_EffectsOn)->Unit(benchmark::kMillisecond);
} // namespace
