// 1000 cone placements drawn through the models pack's instanced cone segment
// (four copies of the geometry per segment, so a draw places up to four cones)
// against drawing the single cone once per placement matrix, both through
// KeModelResourceModelInstance with the same shader pass, on a headless
// 256 x 256 display. Each frame ends by reading one pixel, which waits for the
// draws. Goal: the instanced segment at least 2x faster per placement. The
// pixel lies on a cone, so a frame that drew nothing shows the colour it
// cleared to there and fails the benchmark instead of counting as fast.
#include "engine/core/KeCoreAllocator.h"
#include "engine/render/KeModelManager.h"
#include "engine/render/KeModelResourceModel.h"
#include "engine/render/KeModelResourceModelInstance.h"
#include "engine/render/KeRenderManager.h"
#include "engine/render/KeRenderTargetClear.h"
#include "engine/render/KeRenderViewport.h"
#include "tests/engine/render/KeRenderGeometryTestSupport.h"
#include "tests/engine/render/KeRenderShaderTestSupport.h"
#include "tests/engine/render/KeRenderTestSupport.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

namespace
{
constexpr unsigned int k_placements = 1000;
constexpr unsigned int k_size = 256;

// Cones a twentieth of the view tall on a 40 x 25 grid over the whole view
// (identity view and projection: the matrices place them in clip space).
std::vector<KeMatrix4> Placements()
{
    std::vector<KeMatrix4> matrices;
    for (unsigned int i = 0; i < k_placements; ++i)
    {
        KeMatrix4 m = KeMatrix4::Scale(0.05f, 0.05f, 0.05f);
        m.r[3] = KeVector4(-0.95f + 0.0475f * float(i % 40), -0.95f + 0.076f * float(i / 40), 0.5f, 1.0f);
        matrices.push_back(m);
    }
    return matrices;
}

class Cones
{
public:
    Cones() : m_scope(0, 2097152, k_size, k_size), m_database(1), m_matrices(Placements())
    {
        if (!m_scope.ok())
            return;
        m_database.InstallModelHandlers();
        if (!m_database.Load(KeRenderShaderTest::ReadBuiltPack("shaders")) ||
            !m_database.Load(KeRenderShaderTest::ReadBuiltPack("models"),
                             KeRenderShaderTest::ReadBuiltPackGpu("models")))
            return;
        KeModelManager::Open();
        m_scope.manager().Synchronise();
        KeModelResourceModel* instanced = m_database.Find<KeModelResourceModel>("models.model.cones");
        KeModelResourceModel* single = m_database.Find<KeModelResourceModel>("models.model.cone");
        if (!instanced || !single)
            return;
        m_instanced = KeCoreAllocator::New<KeModelResourceModelInstance>(instanced);
        m_single = KeCoreAllocator::New<KeModelResourceModelInstance>(single);
        m_ok = m_instanced && m_single;
        // Shaders compile at the hand-shakes.
        for (unsigned int i = 0; i < 4 && m_ok; ++i)
        {
            Frame(1);
            Frame(0);
        }
        // The probe: the first point of a grid that both ways of drawing cover.
        std::vector<std::vector<uint8_t>> empty, drawn[2];
        Frame(2, &empty);
        Frame(0, &drawn[0]);
        Frame(1, &drawn[1]);
        m_ok = false;
        for (unsigned int i = 0; i < empty.size() && !m_ok; ++i)
            if (drawn[0][i] != empty[i] && drawn[1][i] != empty[i])
            {
                m_probe = i;
                m_empty = empty[i];
                m_ok = true;
            }
    }
    ~Cones()
    {
        if (!m_scope.ok())
            return;
        m_instanced = nullptr;
        m_single = nullptr;
        m_scope.manager().Flush();
        KeModelManager::Close();
        m_database.UnloadAll();
        m_scope.manager().Synchronise();
    }

    // One frame of every placement: through the instanced segment (1), one
    // draw each (0), or none (2, a clear only). With pixels, every point of
    // the probe grid is read before the frame ends, else only the probe.
    // Returns false when the probe shows the colour the frame cleared to.
    bool Frame(unsigned int instanced, std::vector<std::vector<uint8_t>>* pixels = nullptr)
    {
        KeRenderManager& manager = m_scope.manager();
        KeRenderContext& context = manager.GetContext();
        manager.StartRender();
        KeRenderViewport viewport;
        viewport.m_width = k_size;
        viewport.m_height = k_size;
        manager.RenderThreadSetViewport(context, viewport);
        KeRenderTargetClear clear;
        clear.m_flags = KeRenderTargetClear::k_colour | KeRenderTargetClear::k_depth;
        manager.RenderThreadClearRenderTarget(context, &clear);
        manager.RenderThreadSetViewMatrix(context, KeMatrix4Identity);
        manager.RenderThreadSetProjectionMatrix(context, KeMatrix4Identity);
        // Pass 1: the unlit pass of both materials.
        if (instanced == 1)
            m_instanced->RenderThreadRenderSegment(context, m_matrices.data(), k_placements, 0, 1);
        else if (instanced == 0)
        {
            for (const KeMatrix4& m : m_matrices)
                m_single->RenderThreadRenderSegment(context, &m, 1, 0, 1);
        }
        bool drew = true;
        if (pixels)
        {
            for (unsigned int i = 0; i < k_grid * k_grid; ++i)
                pixels->push_back(KeRenderGeometryTest::RenderThreadReadPixel(context, int(GridAt(i % k_grid)),
                                                                              int(GridAt(i / k_grid))));
        }
        else
        {
            drew = KeRenderGeometryTest::RenderThreadReadPixel(context, int(GridAt(m_probe % k_grid)),
                                                               int(GridAt(m_probe / k_grid))) != m_empty;
        }
        manager.EndRender();
        manager.Present();
        manager.Synchronise();
        return drew;
    }

    bool m_ok = false;

private:
    KeRenderTestManagerScope m_scope;
    KeRenderShaderTestDatabase m_database;
    std::vector<KeMatrix4> m_matrices;
    KeCoreRefPtr<KeModelResourceModelInstance> m_instanced;
    KeCoreRefPtr<KeModelResourceModelInstance> m_single;
    static constexpr unsigned int k_grid = 16;
    static unsigned int GridAt(unsigned int i) { return (2 * i + 1) * k_size / (2 * k_grid); }
    unsigned int m_probe = 0;        // grid point on a cone in both ways of drawing
    std::vector<uint8_t> m_empty;    // the probe's colour after a clear only
};

void RunCones(benchmark::State& state, unsigned int instanced)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    Cones cones;
    if (!cones.m_ok)
    {
        state.SkipWithError("no GL ES device, no built packs, or the cones drew nothing");
        return;
    }
    for (auto _ : state)
        if (!cones.Frame(instanced))
        {
            state.SkipWithError("a frame drew nothing: the probe shows the colour it clears to");
            break;
        }
    state.SetItemsProcessed(state.iterations() * k_placements);
}

void BM_KeModelResourceModelInstance_InstancedCones(benchmark::State& state)
{
    RunCones(state, 1);
}
BENCHMARK(BM_KeModelResourceModelInstance_InstancedCones)->Unit(benchmark::kMillisecond);

void BM_KeModelResourceModelInstance_OneDrawPerCone(benchmark::State& state)
{
    RunCones(state, 0);
}
BENCHMARK(BM_KeModelResourceModelInstance_OneDrawPerCone)->Unit(benchmark::kMillisecond);
} // namespace
