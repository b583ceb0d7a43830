// A frame of debug lines written through a runtime primitive (request, write,
// flip) against writing the same vertices and indices into preallocated plain
// arrays: what the locking, packet merging and flip cost on top of the writes.

#include "engine/render/KeRenderRuntimePrimitive.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/render/KeRenderContext.h"
#include "engine/render/KeRenderMaterial.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
// base is the position of vertices[0] in the whole buffer, while both pointers address this line
// alone, so a line at base 6 stores indices 6 and 7. In the plain arrays the largest run has 16384
// lines and ends at index 32767, so the cast to 16 bits loses nothing.
void WriteLine(KeRenderRuntimeVertexPosCol* vertices, uint16_t* indices, uint32_t base, float x)
{
    vertices[0].Set(x, 0.0f, 0.0f, 1.0f, KeCoreColourU8(255, 0, 0), 0.0f, 0.0f);
    vertices[1].Set(x, 1.0f, 0.0f, 1.0f, KeCoreColourU8(255, 0, 0), 0.0f, 0.0f);
    indices[0] = uint16_t(base);
    indices[1] = uint16_t(base + 1);
}

void BM_KeRenderRuntimePrimitive_LinesPerFrame(benchmark::State& state)
{
    const uint32_t lines = uint32_t(state.range(0));
    // Client-memory halves: the bare context needs no GL device.
    KeRenderContext context;
    KeRenderRuntimePrimitive* primitive = KeCoreAllocator::New<KeRenderRuntimePrimitive>();
    KeRenderRuntimePrimitiveCreationParams params;
    // Each line asks for two vertices and two indices, so a frame needs the same count of both: 64
    // lines give 128.
    params.m_capacity = 2 * lines;
    primitive->RenderThreadCreate(context, &params);
    const KeCoreRefPtr<KeRenderMaterial> material;
    for (auto _ : state)
    {
        for (uint32_t i = 0; i < lines; ++i)
        {
            KeRenderRuntimePrimitive::Packet window;
            if (primitive->GetBuffer(material, eKeRenderPrimitiveType_Lines, 2, 2, window))
                WriteLine(window.m_pVertices, window.m_pIndices, window.m_baseVertex, float(i));
        }
        // The capacity is sized for one frame of lines, so the flip comes once per iteration,
        // ahead of the next frame's requests.
        primitive->RenderThreadFlipBuffers(context, nullptr);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * lines);
    KeCoreAllocator::Delete(primitive);
}
BENCHMARK(BM_KeRenderRuntimePrimitive_LinesPerFrame)->Range(64, 16384);

void BM_PlainArrays_LinesPerFrame(benchmark::State& state)
{
    const uint32_t lines = uint32_t(state.range(0));
    std::vector<KeRenderRuntimeVertexPosCol> vertices[2];
    std::vector<uint16_t> indices[2];
    for (unsigned int half = 0; half < 2; ++half)
    {
        // Sized before the timed loop, so that the loop measures writes and no allocation.
        vertices[half].resize(2 * lines);
        indices[half].resize(2 * lines);
    }
    unsigned int half = 0;
    for (auto _ : state)
    {
        for (uint32_t i = 0; i < lines; ++i)
            WriteLine(&vertices[half][2 * i], &indices[half][2 * i], 2 * i, float(i));
        // Turns 0 into 1 and back, so successive frames write to alternate arrays, the counterpart
        // of the primitive's flip.
        half ^= 1u;
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * lines);
}
BENCHMARK(BM_PlainArrays_LinesPerFrame)->Range(64, 16384);
} // namespace
