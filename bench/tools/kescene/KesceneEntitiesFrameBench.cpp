// The entity demonstration's frame at 1280 x 720 (the kescene --scene entities
// frame) with every effect this build draws on, against the same frame with
// every effect off, in one process. Both end by reading one pixel, which waits
// for the frame. Goal: effects on within 3x effects off.
#include "tools/kescene/KesceneEntitiesDemo.h"

#include "engine/render/KeModelManager.h"
#include "engine/render/KeRenderManager.h"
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
        uint8_t pixel[4];
        for (auto _ : state)
        {
            KesceneEntitiesDemo::RunFrame();
            scope->manager().GetDisplay().RenderThreadReadPixels(scope->manager().GetContext(), 640, 360, 1, 1, pixel);
            benchmark::DoNotOptimize(pixel[0]);
        }
        state.SetItemsProcessed(int64_t(state.iterations()));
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
