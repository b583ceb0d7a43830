// Building and restoring the sample save (kesave new --sample), each against
// a chunk file of the same size holding one raw payload: the cost of the
// save-data tree over the chunk format's own.
#include "engine/resource/KeSaveDataChunkBuilder.h"
#include "engine/resource/KeSaveDataChunkFile.h"
#include "game/savedata/GameSaveData.h"
#include "game/savedata/GameSaveDataSample.h"
#include "game/savedata/GameSaveDataServices.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace
{
std::vector<uint8_t> Build(const GameSaveData& data)
{
    KeSaveDataChunkBuilder builder;
    data.StoreChunks(builder);
    builder.FixupPointers();
    return std::vector<uint8_t>(builder.GetData(), builder.GetData() + builder.GetDataSize());
}

GameSaveData& Sample()
{
    static GameSaveData* s_data = [] {
        GameSaveDataServices::Get().SetFixedTime(1700000000);
        GameSaveData* data = new GameSaveData();
        data->CreateNew();
        GameSaveDataSample::Fill(*data);
        return data;
    }();
    return *s_data;
}

std::vector<uint8_t> RawFile(uint32_t size)
{
    const std::vector<uint8_t> payload(size, 0x5A);
    KeSaveDataChunkBuilder builder;
    builder.BeginChunk(1, 1);
    builder.AddCpuRawBytes(payload.data(), size);
    builder.EndChunk();
    builder.FixupPointers();
    return std::vector<uint8_t>(builder.GetData(), builder.GetData() + builder.GetDataSize());
}
}  // namespace

static void BM_GameSaveData_BuildSample(benchmark::State& state)
{
    const GameSaveData& data = Sample();
    size_t size = 0;
    for (auto _ : state)
    {
        std::vector<uint8_t> bytes = Build(data);
        size = bytes.size();
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}
BENCHMARK(BM_GameSaveData_BuildSample);

static void BM_ChunkFile_BuildOneRawPayload(benchmark::State& state)
{
    const uint32_t size = uint32_t(Build(Sample()).size());
    const std::vector<uint8_t> payload(size, 0x5A);
    for (auto _ : state)
    {
        KeSaveDataChunkBuilder builder;
        builder.BeginChunk(1, 1);
        builder.AddCpuRawBytes(payload.data(), size);
        builder.EndChunk();
        builder.FixupPointers();
        std::vector<uint8_t> bytes(builder.GetData(), builder.GetData() + builder.GetDataSize());
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}
BENCHMARK(BM_ChunkFile_BuildOneRawPayload);

static void BM_GameSaveData_RestoreSample(benchmark::State& state)
{
    const std::vector<uint8_t> bytes = Build(Sample());
    for (auto _ : state)
    {
        {
            std::vector<uint8_t> copy = bytes;
            KeSaveDataChunkFile file;
            file.RegisterData(copy.data(), uint32_t(copy.size()));
            GameSaveData data;
            data.CreateNew();
            benchmark::DoNotOptimize(data.RestoreChunks(file, nullptr));
        }
        // Without a render manager the picture store's texture task waits in
        // the services' queue, holding on to its store's token: run here, it
        // finds the store gone and frees both, as the game's render thread
        // would. Left queued, every iteration grew the heap.
        GameSaveDataServices::Get().RunRenderTasks();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_GameSaveData_RestoreSample);

static void BM_ChunkFile_RestoreOneRawPayload(benchmark::State& state)
{
    const std::vector<uint8_t> bytes = RawFile(uint32_t(Build(Sample()).size()));
    std::vector<uint8_t> out(bytes.size());
    for (auto _ : state)
    {
        std::vector<uint8_t> copy = bytes;
        KeSaveDataChunkFile file;
        file.RegisterData(copy.data(), uint32_t(copy.size()));
        const void* payload = file.FindChunk(1, 1);
        std::memcpy(out.data(), payload, file.GetChunkSize(payload));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_ChunkFile_RestoreOneRawPayload);
