// ETC1 compression of a 256 x 256 picture with all processors against one
// thread, and decompression against copying the same RGBA bytes: what the block
// coding costs and what the workers win back.

#include "engine/render/KeRenderTextureCompressETC1.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace
{
// A profile-picture sized image with some structure in every block.
std::vector<uint8_t> Picture()
{
    std::vector<uint8_t> image(256 * 256 * 4);
    for (uint32_t y = 0; y < 256; ++y)
        for (uint32_t x = 0; x < 256; ++x)
        {
            uint8_t* t = &image[(y * 256 + x) * 4];
            t[0] = uint8_t(x);
            t[1] = uint8_t(y ^ x);
            t[2] = uint8_t((x * y) >> 8);
            t[3] = 255;
        }
    return image;
}

void BM_KeRenderTextureCompressETC1_Compress(benchmark::State& state)
{
    const std::vector<uint8_t> image = Picture();
    KeCoreArray<unsigned char> out;
    for (auto _ : state)
    {
        unsigned int levels = 1;
        KeRenderTextureCompressETC1::Compress(image.data(), 4, 256, 256, 1, levels, out, unsigned(state.range(0)));
        benchmark::DoNotOptimize(&out[0]);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(image.size()));
}
BENCHMARK(BM_KeRenderTextureCompressETC1_Compress)->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_KeRenderTextureCompressETC1_Decompress(benchmark::State& state)
{
    const std::vector<uint8_t> image = Picture();
    KeCoreArray<unsigned char> blocks;
    unsigned int levels = 1;
    KeRenderTextureCompressETC1::Compress(image.data(), 4, 256, 256, 1, levels, blocks, 1);
    std::vector<uint8_t> decoded(image.size());
    for (auto _ : state)
    {
        KeRenderTextureCompressETC1::Decompress(&blocks[0], decoded.data(), 256, 256, 1, 1, 1);
        benchmark::DoNotOptimize(decoded.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(decoded.size()));
}
BENCHMARK(BM_KeRenderTextureCompressETC1_Decompress);

// Baseline: the same RGBA bytes copied.
void BM_Memcpy_SameRgbaBytes(benchmark::State& state)
{
    const std::vector<uint8_t> image = Picture();
    std::vector<uint8_t> copy(image.size());
    for (auto _ : state)
    {
        std::memcpy(copy.data(), image.data(), image.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(image.size()));
}
BENCHMARK(BM_Memcpy_SameRgbaBytes);
} // namespace
