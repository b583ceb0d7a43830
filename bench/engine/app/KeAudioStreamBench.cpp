/*
 * Measures two unrelated engine paths, each against a plain-memory baseline. The first opens an
 * in-memory WAV image and reads it to its end through a fixed buffer, next to a bare memcpy of the
 * same data. The second feeds ten touch events and one update per frame, next to writing ten
 * scaled positions into an array.
 */
#include "engine/app/KeAudioStream_WavFile.h"
#include "engine/app/KeTouch.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace
{
// A 16-bit stereo WAV image of the given data size, built once per size.
std::vector<unsigned char> MakeWav(unsigned int dataBytes)
{
    std::vector<unsigned char> image(44 + dataBytes, 0x20);
    // Copies values in the machine's own byte order, so the header is a valid little-endian WAV
    // only on a little-endian host.
    auto put32 = [&](unsigned int at, unsigned int v) { std::memcpy(&image[at], &v, 4); };
    auto put16 = [&](unsigned int at, unsigned short v) { std::memcpy(&image[at], &v, 2); };
    std::memcpy(&image[0], "RIFF", 4);
    // The RIFF size leaves out the first 8 bytes of the image: 44 + dataBytes - 8.
    put32(4, 36 + dataBytes);
    std::memcpy(&image[8], "WAVEfmt ", 8);
    put32(16, 16);
    put16(20, 1);
    put16(22, 2);
    put32(24, 44100);
    // Bytes per second: 44100 frames of 4 bytes, from two channels of 16 bits.
    put32(28, 44100 * 4);
    put16(32, 4);
    put16(34, 16);
    std::memcpy(&image[36], "data", 4);
    put32(40, dataBytes);
    return image;
}
}

// Streaming a WAV image through the 8096-byte refill buffer, as the audio worker does.
static void BM_KeAudioStreamWavFile_ReadAll(benchmark::State& state)
{
    std::vector<unsigned char> image = MakeWav((unsigned int)state.range(0));
    unsigned char buffer[8096];
    for (auto _ : state)
    {
        KeAudioStream_WavFile reader;
        reader.OpenFromMemory(image.data(), (unsigned int)image.size());
        // Must start at zero for each reader, as the loop stops only once ReadData has set it.
        unsigned int ended = 0;
        while (!ended)
            reader.ReadData(buffer, sizeof(buffer), ended);
        benchmark::DoNotOptimize(buffer);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_KeAudioStreamWavFile_ReadAll)->Range(64 << 10, 4 << 20);

// Baseline: the same bytes copied out in 8096-byte pieces with no parsing.
static void BM_Memcpy_ReadAll(benchmark::State& state)
{
    std::vector<unsigned char> image = MakeWav((unsigned int)state.range(0));
    unsigned char buffer[8096];
    for (auto _ : state)
    {
        // Starts past the 44-byte header. The last piece is cut to what remains: 65536 bytes make
        // eight full pieces and one of 768.
        for (size_t at = 44; at < image.size(); at += sizeof(buffer))
        {
            size_t n = image.size() - at < sizeof(buffer) ? image.size() - at : sizeof(buffer);
            std::memcpy(buffer, &image[at], n);
        }
        benchmark::DoNotOptimize(buffer);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Memcpy_ReadAll)->Range(64 << 10, 4 << 20);

// One frame of the touch device with ten fingers moving.
static void BM_KeTouch_UpdateTenFingers(benchmark::State& state)
{
    KeTouch touch;
    touch.SetFrameTime(1.0f / 60.0f);
    int x = 0;
    for (auto _ : state)
    {
        // The mask wraps x at 1024 so the fingers keep moving within a bounded range however many
        // iterations run, and ids passed on run from 1 to 10.
        for (unsigned int id = 0; id < 10; ++id)
            touch.m_platform.OnTouchEvent(x & 1023, (int)id * 50, id + 1, KeAppPlatform_InputListener::eTouchState_Moved);
        touch.Update();
        ++x;
        benchmark::DoNotOptimize(touch.m_slots.data());
    }
    state.SetItemsProcessed(state.iterations() * 10);
}
BENCHMARK(BM_KeTouch_UpdateTenFingers);

// Baseline: writing the same ten positions straight into an array.
static void BM_PlainArray_UpdateTenFingers(benchmark::State& state)
{
    float positions[10][2];
    int x = 0;
    for (auto _ : state)
    {
        for (unsigned int id = 0; id < 10; ++id)
        {
            positions[id][0] = (float)(x & 1023) / 1280.0f;
            positions[id][1] = (float)(id * 50) / 720.0f;
        }
        ++x;
        benchmark::DoNotOptimize(positions);
    }
    state.SetItemsProcessed(state.iterations() * 10);
}
BENCHMARK(BM_PlainArray_UpdateTenFingers);
