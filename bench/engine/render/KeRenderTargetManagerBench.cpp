// Borrowing and returning a pooled 512 x 512 render target against creating and
// deleting one, on an unthreaded manager (this thread is the render thread).

#include "engine/render/KeRenderManager.h"
#include "engine/render/KeRenderTargetManager.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace
{
// Holds the manager open for one benchmark. The destructor closes it on the early return after a
// failed open too, and the scope is declared before any reference taken from the manager so that
// it outlives them.
class ManagerScope
{
public:
    ManagerScope()
    {
        // The last argument 0 keeps a driver that the caller has already set in the environment.
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        KeRenderManagerInitParams init;
        init.m_threaded = 0;
        KeRenderDisplayParams display;
        display.m_width = 64;
        display.m_height = 48;
        m_ok = KeRenderManager::Open(init, display) != 0;
    }
    ~ManagerScope() { KeRenderManager::Close(); }
    // Has to be checked before g_pRenderManager is used.
    bool m_ok;
};

// Same size and format as the target the baseline creates, so that the two timings compare like
// with like.
KeRenderTextureCreationParams Request()
{
    KeRenderTextureCreationParams params;
    params.m_width = 512;
    params.m_height = 512;
    params.m_format = KeRenderTextureCreationParams::MakeFormatWord(KE_RENDER_TEXTURE_FORMAT_RGBA8, 1,
                                                                    KeRenderTextureCreationParams::k_renderTarget);
    return params;
}

void BM_KeRenderTargetManager_BorrowAndReturn(benchmark::State& state)
{
    ManagerScope scope;
    if (!scope.m_ok)
    {
        state.SkipWithError("no render device");
        return;
    }
    KeRenderContext& context = g_pRenderManager->GetContext();
    KeRenderTargetManager& targets = g_pRenderManager->GetTargetManager();
    const KeRenderTextureCreationParams params = Request();
    for (auto _ : state)
    {
        KeCoreRefPtr<KeRenderTexture> texture = targets.RenderThreadUseTexture(context, params);
        benchmark::DoNotOptimize(texture.Get());
        // Returning inside the iteration lets the pool serve the next identical request from the
        // same texture instead of growing.
        targets.RenderThreadReturnTexture(context, texture);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_KeRenderTargetManager_BorrowAndReturn);

// The baseline: what a frame would pay without the pool.
void BM_KeRenderTexture_CreateAndDeleteTarget(benchmark::State& state)
{
    ManagerScope scope;
    if (!scope.m_ok)
    {
        state.SkipWithError("no render device");
        return;
    }
    KeRenderContext& context = g_pRenderManager->GetContext();
    for (auto _ : state)
    {
        KeCoreRefPtr<KeRenderTexture> texture =
            KeRenderTexture::RenderThreadCreateRenderTarget(context, 512, 512, KE_RENDER_TEXTURE_FORMAT_RGBA8, 0, 0, 0);
        benchmark::DoNotOptimize(texture.Get());
        // Releases the platform side explicitly while the reference still holds the object; the
        // reference itself goes at the end of the iteration.
        texture->m_platform.RenderThreadRelease(context);
    }
    // Runs before the scope closes the manager, and outside the timed loop.
    g_pRenderManager->Flush();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_KeRenderTexture_CreateAndDeleteTarget);
} // namespace
