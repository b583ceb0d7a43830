// ETC1 compression of a 256 x 256 picture with all processors against one
// thread, and decompression against copying the same RGBA bytes: what the block
// coding costs and what the workers win back. TakingTurns codes the picture
// with one thread and with eight in turn, on a quiet machine and with every
// other processor kept busy by spinning threads, and gives the eight-thread
// time over the one-thread time (goals: at most 0.5 quiet, 1.2 busy).

#include "engine/render/KeRenderTextureCompressETC1.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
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

// Threads that keep the processors busy until the object goes.
class BusyProcessors
{
public:
    explicit BusyProcessors(unsigned int count)
    {
        for (unsigned int i = 0; i < count; ++i)
            m_threads.emplace_back([this] {
                volatile uint64_t x = 1;
                while (!m_stop.load(std::memory_order_relaxed))
                    x = x * 6364136223846793005ull + 1;
            });
    }
    ~BusyProcessors()
    {
        m_stop = true;
        for (std::thread& t : m_threads)
            t.join();
    }

private:
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_threads;
};

// Argument: 0 quiet, 1 every processor but one busy.
void BM_KeRenderTextureCompressETC1_TakingTurns(benchmark::State& state)
{
    const std::vector<uint8_t> image = Picture();
    KeCoreArray<unsigned char> single, threaded;
    const unsigned int processors = std::thread::hardware_concurrency();
    BusyProcessors busy(state.range(0) && processors > 1 ? processors - 1 : 0);
    double singleSeconds = 0.0, threadedSeconds = 0.0;
    uint64_t turn = 0;
    auto code = [&](unsigned int threads, KeCoreArray<unsigned char>& out) {
        const auto start = std::chrono::steady_clock::now();
        unsigned int levels = 1;
        KeRenderTextureCompressETC1::Compress(image.data(), 4, 256, 256, 1, levels, out, threads);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    for (auto _ : state)
    {
        if (turn++ & 1)
        {
            threadedSeconds += code(8, threaded);
            singleSeconds += code(1, single);
        }
        else
        {
            singleSeconds += code(1, single);
            threadedSeconds += code(8, threaded);
        }
    }
    if (single.GetCount() != threaded.GetCount() || std::memcmp(&single[0], &threaded[0], single.GetCount()) != 0)
    {
        state.SkipWithError("eight threads coded other bytes than one");
        return;
    }
    state.counters["single_ms"] = singleSeconds * 1e3 / double(state.iterations());
    state.counters["threaded_ms"] = threadedSeconds * 1e3 / double(state.iterations());
    state.counters["threaded_over_single"] = singleSeconds > 0.0 ? threadedSeconds / singleSeconds : 0.0;
}
BENCHMARK(BM_KeRenderTextureCompressETC1_TakingTurns)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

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
