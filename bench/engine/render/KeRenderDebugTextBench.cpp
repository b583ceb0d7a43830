// 100 lines of debug text per frame against writing the same glyph quads straight
// into a runtime primitive (the text's own cost: copying, counting, laying out).

#include "engine/core/KeCoreAllocator.h"
#include "engine/render/KeRenderDebugText.h"
#include "engine/render/KeRenderManager.h"
#include "engine/render/KeRenderRuntimePrimitive.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace
{
constexpr unsigned int k_lines = 100;
const char* const k_line = "frame 1234 speed 88.5 km/h gear 4 rpm 6200";
constexpr unsigned int k_capacity = 200000;

// Opens the render manager on construction and closes it on destruction. Each benchmark declares
// it first, so it is destroyed after the other locals and the manager is still open when they go.
// Close also runs when Open failed and the benchmark returned early.
class ManagerScope
{
public:
    ManagerScope()
    {
        // The final 0 keeps a driver already set in the environment. This must come before Open,
        // because SDL reads the variable when its video starts.
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        KeRenderManagerInitParams init;
        init.m_threaded = 0;
        KeRenderDisplayParams display;
        display.m_width = 1024;
        display.m_height = 768;
        m_ok = KeRenderManager::Open(init, display) != 0;
    }
    ~ManagerScope() { KeRenderManager::Close(); }
    bool m_ok;
};

// Counts characters from 32 to 126, spaces included. For k_line that is 42, so a frame of 100
// lines holds 4200 quads.
unsigned int Printable(const char* text)
{
    unsigned int count = 0;
    for (; *text; ++text)
        count += (*text >= 32 && *text <= 126) ? 1u : 0u;
    return count;
}

void BM_KeRenderDebugText_HundredLines(benchmark::State& state)
{
    ManagerScope scope;
    if (!scope.m_ok)
    {
        state.SkipWithError("no render device");
        return;
    }
    KeRenderDebugText* text = KeCoreAllocator::New<KeRenderDebugText>();
    unsigned int capacity = k_capacity;
    text->RenderThreadCreate(g_pRenderManager->GetContext(), &capacity);
    const KeRenderDebugText::Colour white(255, 255, 255, 255);
    for (auto _ : state)
    {
        for (unsigned int line = 0; line < k_lines; ++line)
            benchmark::DoNotOptimize(text->RenderText(k_line, 0.0f, float(line), white, 1.0f));
        // The flip runs once per iteration with the clock stopped, so the result covers the
        // RenderText calls alone.
        state.PauseTiming();
        text->GetPrimitive()->RenderThreadFlipBuffers(g_pRenderManager->GetContext(), nullptr);
        state.ResumeTiming();
    }
    KeCoreAllocator::Delete(text);
    g_pRenderManager->Flush();
    // Items are lines of text in both benchmarks, so their rates compare directly.
    state.SetItemsProcessed(state.iterations() * k_lines);
}
BENCHMARK(BM_KeRenderDebugText_HundredLines);

// The baseline: the same number of quads, fixed positions, one request per line.
void BM_KeRenderRuntimePrimitive_HundredLinesOfQuads(benchmark::State& state)
{
    ManagerScope scope;
    if (!scope.m_ok)
    {
        state.SkipWithError("no render device");
        return;
    }
    KeRenderRuntimePrimitive* primitive = KeCoreAllocator::New<KeRenderRuntimePrimitive>();
    KeRenderRuntimePrimitiveCreationParams params;
    params.m_capacity = k_capacity;
    primitive->RenderThreadCreate(g_pRenderManager->GetContext(), &params);
    KeCoreRefPtr<KeRenderMaterial> material(KeCoreAllocator::New<KeRenderMaterial>(nullptr));
    const unsigned int glyphs = Printable(k_line);
    const KeCoreColourU8 white(255, 255, 255, 255);
    for (auto _ : state)
    {
        for (unsigned int line = 0; line < k_lines; ++line)
        {
            KeRenderRuntimePrimitive::Packet window;
            // Two triangles per glyph take 6 indices over 4 shared vertices: 252 indices and 168
            // vertices for the 42 glyphs of k_line.
            primitive->GetBuffer(material, eKeRenderPrimitiveType_Triangles, 6 * glyphs, 4 * glyphs, window);
            if (!window.m_pVertices || !window.m_pIndices)
                continue;
            for (unsigned int k = 0; k < glyphs; ++k)
            {
                const float x = 0.01f * float(k);
                // All four corners get the same position, so the quads have no area; the loop is
                // there for the cost of writing the vertices.
                for (unsigned int corner = 0; corner < 4; ++corner)
                    window.m_pVertices[4 * k + corner].Set(x, 0.0f, 0.0f, 1.0f, white, 0.0f, 0.0f);
                static const uint16_t k_map[6] = {0, 1, 2, 2, 1, 3};
                // Indices count from m_baseVertex, not from this window's first vertex. With a
                // base of 168, glyph 1 gets 172, 173, 174, 174, 173, 175.
                for (unsigned int j = 0; j < 6; ++j)
                    window.m_pIndices[6 * k + j] = uint16_t(k_map[j] + 4 * k + window.m_baseVertex);
            }
            benchmark::DoNotOptimize(window.m_pVertices);
        }
        state.PauseTiming();
        primitive->RenderThreadFlipBuffers(g_pRenderManager->GetContext(), nullptr);
        state.ResumeTiming();
    }
    KeRenderRuntimePrimitive::DestroyAfterQueuedTasks(primitive);
    // Drops this reference before the flush; left to the end of scope, it would go only
    // afterwards.
    material = nullptr;
    g_pRenderManager->Flush();
    state.SetItemsProcessed(state.iterations() * k_lines);
}
BENCHMARK(BM_KeRenderRuntimePrimitive_HundredLinesOfQuads);
} // namespace
