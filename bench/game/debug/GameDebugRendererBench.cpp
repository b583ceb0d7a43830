// A frame of 1,000 collision shapes (boxes, spheres, lines and axes) drawn
// through the game's debug renderer, against the same emitter calls made
// directly into a runtime primitive of the same size with the same material:
// the renderer's own cost is its virtual calls and its material stack.

#include "engine/core/KeCoreAllocator.h"
#include "engine/render/KeRenderDebugPrimitive.h"
#include "engine/render/KeRenderManager.h"
#include "engine/render/KeRenderMaterial.h"
#include "engine/render/KeRenderRuntimePrimitive.h"
#include "game/flow/GameDebugRenderer.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace
{
// Must stay a multiple of four: Frame draws four shapes per pass, so 1000 gives 250 passes, while
// 1002 would draw 1004 and throw off the items-processed figure.
constexpr unsigned int k_shapes = 1000;

// Brings up the render manager and the debug renderer on top of it for one benchmark, and takes
// them down in reverse order. Callers check m_ok before touching either.
class Scope
{
public:
    Scope()
    {
        // The final 0 keeps a driver already set in the environment; it has to be in place before
        // KeRenderManager::Open.
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        KeRenderManagerInitParams init;
        // Without a render thread, the benchmark can call the RenderThread functions itself.
        init.m_threaded = 0;
        KeRenderDisplayParams display;
        display.m_width = 320;
        display.m_height = 240;
        // Returning early on failure still completes construction, so the destructor runs in that
        // case too.
        m_ok = KeRenderManager::Open(init, display) != 0;
        if (!m_ok)
            return;
        GameDebugRenderer::Open();
        m_ok = GameDebugRenderer::SetDrawing(1) != 0;
        g_pRenderManager->Flush();
    }
    ~Scope()
    {
        GameDebugRenderer::SetDrawing(0);
        GameDebugRenderer::Close();
        // The manager may be null after a failed open. The flush sits between the two closes so
        // that queued work runs while the manager still exists.
        if (g_pRenderManager)
            g_pRenderManager->Flush();
        KeRenderManager::Close();
    }
    bool m_ok = false;
};

// Spreads shapes over a grid 40 wide by writing the translation row. For i = 44: x = 4, y = 0.5 *
// (44 % 7) = 1, z = 44 / 40 = 1.
KeMatrix4 Place(unsigned int i)
{
    KeMatrix4 m;
    m.r[3] = KeVector4(float(i % 40), 0.5f * float(i % 7), float(i / 40), 1.0f);
    return m;
}

// The shapes of one frame, a quarter of each kind.
template <class Box, class Sphere, class Line, class Axis>
void Frame(Box box, Sphere sphere, Line line, Axis axis)
{
    const KeCollisionDebugRenderer::Colour colour(255, 128, 0, 160);
    const KeVector4 half(0.5f, 0.25f, 1.0f, 0.0f);
    for (unsigned int i = 0; i < k_shapes; i += 4)
    {
        const KeMatrix4 m = Place(i);
        box(m, half, colour);
        sphere(m, 0.75f, colour);
        line(m.r[3], KeVector4(m.r[3].x, m.r[3].y + 2.0f, m.r[3].z, 1.0f), colour);
        axis(m, colour);
    }
}

void BM_GameDebugRenderer_ThousandShapes(benchmark::State& state)
{
    Scope scope;
    if (!scope.m_ok)
    {
        state.SkipWithError("no render device");
        return;
    }
    KeCollisionDebugRenderer* renderer = KeCollisionDebugRenderer::ms_renderer;
    KeRenderRuntimePrimitive* primitive = GameDebugRenderer::Get()->GetRuntimePrimitive();
    for (auto _ : state)
    {
        Frame([&](const KeMatrix4& m, const KeVector4& h, const auto& c) { renderer->KeCollisionDebugBox(m, h, c); },
              [&](const KeMatrix4& m, float r, const auto& c) { renderer->KeCollisionDebugSphere(m, r, c); },
              [&](const KeVector4& a, const KeVector4& b, const auto& c) { renderer->KeCollisionDebugLine(a, b, c, c); },
              [&](const KeMatrix4& m, const auto& c) { renderer->KeCollisionDebugAxis(m, c, 1.0f); });
        state.PauseTiming();
        // Read before the flip, while the write index still selects the stream this frame filled.
        benchmark::DoNotOptimize(primitive->GetStream(primitive->GetWriteIndex()).GetVertexCount());
        // Flipped with the timer paused, so making room for the next frame isn't counted.
        primitive->RenderThreadFlipBuffers(g_pRenderManager->GetContext(), nullptr);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * k_shapes);
}
BENCHMARK(BM_GameDebugRenderer_ThousandShapes);

// The baseline: the emitters called directly with the renderer's bottom material.
void BM_KeRenderDebugPrimitive_ThousandShapes(benchmark::State& state)
{
    Scope scope;
    if (!scope.m_ok)
    {
        state.SkipWithError("no render device");
        return;
    }
    KeRenderRuntimePrimitive* primitive = KeCoreAllocator::New<KeRenderRuntimePrimitive>();
    KeRenderRuntimePrimitiveCreationParams params;
    // Same capacity as the game's primitive, and fixed, so no growth enters the baseline's time.
    params.m_capacity = GameDebugRenderer::k_PRIMITIVE_CAPACITY;
    params.m_grow = 0;
    primitive->RenderThreadCreate(g_pRenderManager->GetContext(), &params);
    // Declared after scope, so this reference is released before Scope closes the renderer.
    const KeCoreRefPtr<KeRenderMaterial> material(GameDebugRenderer::Get()->GetMaterial(0));
    typedef KeRenderDebugPrimitive E;
    for (auto _ : state)
    {
        // Sphere3D is passed no colour, hence the unnamed parameter; the axis size of 1.0f matches
        // the other benchmark's.
        Frame([&](const KeMatrix4& m, const KeVector4& h, const auto& c) { E::Box3D(primitive, m, h, c, material); },
              [&](const KeMatrix4& m, float r, const auto&) { E::Sphere3D(primitive, m, r, material); },
              [&](const KeVector4& a, const KeVector4& b, const auto& c) { E::Line3D(primitive, a, b, c, c, material); },
              [&](const KeMatrix4& m, const auto& c) { E::Matrix3D(primitive, m, 1.0f, c, material, 0); });
        state.PauseTiming();
        benchmark::DoNotOptimize(primitive->GetStream(primitive->GetWriteIndex()).GetVertexCount());
        primitive->RenderThreadFlipBuffers(g_pRenderManager->GetContext(), nullptr);
        state.ResumeTiming();
    }
    // The primitive is a raw pointer owned here, so it must be handed back while scope still keeps
    // the manager open.
    KeRenderRuntimePrimitive::DestroyAfterQueuedTasks(primitive);
    state.SetItemsProcessed(state.iterations() * k_shapes);
}
BENCHMARK(BM_KeRenderDebugPrimitive_ThousandShapes);
} // namespace
