// The FXAA pass against a plain blit of the same 1280 x 720 source into a
// 1280 x 720 display (headless GL, unthreaded render manager). Each iteration
// draws one full-screen pass and reads one pixel back, which waits for the GPU
// to finish it, so the figures are whole passes. Goal: FXAA within 4x the blit.
// The source alternates between a picture and its negative, and every read
// pixel must be the one its source gives, so a pass that drew nothing (a
// figure of a few microseconds) fails the benchmark instead of counting.
#include "bench/engine/scene/KeSceneBenchDisplay.h"
#include "engine/core/KeCoreAllocator.h"
#include "engine/render/KeRenderManager.h"
#include "engine/render/KeRenderTexture.h"
#include "engine/scene/KeSceneCompiledResources.h"
#include "engine/scene/KeSceneTaskBlit.h"
#include "engine/scene/KeSceneTaskFXAA.h"
#include "tests/engine/render/KeRenderGeometryTestSupport.h"
#include "tests/engine/render/KeRenderTestSupport.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

namespace
{
constexpr unsigned int k_width = KeSceneBenchDisplay::k_width;
constexpr unsigned int k_height = KeSceneBenchDisplay::k_height;

// The shared display, the screen passes and a source picture for the whole run.
struct Fixture
{
    Fixture() : scope(KeSceneBenchDisplay::Get().m_scope)
    {
        if (!scope.ok())
            return;
        kescene_RegisterCompiledResources();
        scope.manager().Synchronise();
        scope.manager().Synchronise();
        KeRenderContext& context = scope.manager().GetContext();
        for (unsigned int i = 0; i < 2; ++i)
        {
            sources[i] = KeCoreAllocator::New<KeRenderTexture>();
            KeRenderTextureCreationParams params;
            params.m_width = k_width;
            params.m_height = k_height;
            params.m_format = KeRenderTextureCreationParams::MakeFormatWord(KE_RENDER_TEXTURE_FORMAT_RGBA8, 1);
            sources[i]->RenderThreadCreate(context, &params);
            KeRenderTextureLock lock;
            sources[i]->RenderThreadLock(context, 0, 0, lock);
            // Diagonal stripes: edges everywhere, the filter's slow path; the
            // second source swaps the stripes' colours.
            for (unsigned int y = 0; lock.m_pData && y < k_height; ++y)
                for (unsigned int x = 0; x < k_width; ++x)
                {
                    const uint32_t value = (((x + y) / 7u) & 1u) != i ? 0xFFFFFFFFu : 0xFF202020u;
                    std::memcpy(lock.m_pData + y * lock.m_pitch + x * 4u, &value, 4);
                }
            sources[i]->RenderThreadUnlock(context, 0, 0, lock);
        }
        blit = KeCoreAllocator::New<KeSceneTaskBlit>();
        blit->RenderThreadOnCreate(context);
        fxaa = KeCoreAllocator::New<KeSceneTaskFXAA>();
        fxaa->RenderThreadOnCreate(context);
        fxaa->m_source = sources[0];
        // The owner sets the filter's viewport: the whole display.
        KeRenderViewport whole;
        whole.m_width = k_width;
        whole.m_height = k_height;
        fxaa->m_viewport = whole;
    }
    ~Fixture()
    {
        if (!scope.ok())
            return;
        fxaa = nullptr;
        blit = nullptr;
        sources[0] = nullptr;
        sources[1] = nullptr;
        kescene_UnRegisterCompiledResources();
        scope.manager().Flush();
    }
    KeRenderTestManagerScope& scope;
    KeCoreRefPtr<KeRenderTexture> sources[2];
    KeCoreRefPtr<KeSceneTaskBlit> blit;
    KeCoreRefPtr<KeSceneTaskFXAA> fxaa;
};

Fixture& GetFixture()
{
    static std::unique_ptr<Fixture> fixture(new Fixture());
    return *fixture;
}

// Times passes of one kind over the two sources in turn. The pixel each
// source gives is taken first from a pass over each; they must differ, and
// every timed pass must give its source's pixel.
template <typename Pass>
void TimePasses(benchmark::State& state, Pass pass)
{
    Fixture& f = GetFixture();
    if (!f.scope.ok())
    {
        state.SkipWithError("no GL ES device");
        return;
    }
    KeRenderContext& context = f.scope.manager().GetContext();
    std::vector<uint8_t> expected[2];
    for (unsigned int i = 0; i < 2; ++i)
    {
        pass(context, f, i);
        expected[i] = KeRenderGeometryTest::RenderThreadReadPixel(context, 1, 1);
    }
    if (expected[0] == expected[1])
    {
        state.SkipWithError("the pass drew nothing: both sources read back the same pixel");
        return;
    }
    unsigned int turn = 0;
    for (auto _ : state)
    {
        pass(context, f, turn);
        if (KeRenderGeometryTest::RenderThreadReadPixel(context, 1, 1) != expected[turn])
        {
            state.SkipWithError("a pass drew nothing: the pixel is not its source's");
            break;
        }
        turn ^= 1;
    }
    state.SetItemsProcessed(state.iterations() * int64_t(k_width) * k_height);
}

void BM_KeSceneTaskBlit_1280x720(benchmark::State& state)
{
    TimePasses(state, [](KeRenderContext& context, Fixture& f, unsigned int source) {
        f.blit->RenderThreadProcess(context, f.sources[source]);
    });
}
BENCHMARK(BM_KeSceneTaskBlit_1280x720)->Unit(benchmark::kMillisecond);

void BM_KeSceneTaskFXAA_1280x720(benchmark::State& state)
{
    TimePasses(state, [](KeRenderContext& context, Fixture& f, unsigned int source) {
        f.fxaa->m_source = f.sources[source];
        f.fxaa->RenderThreadProcess(context);
    });
}
BENCHMARK(BM_KeSceneTaskFXAA_1280x720)->Unit(benchmark::kMillisecond);
} // namespace
